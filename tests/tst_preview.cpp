#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vPreview.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vServerGet.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXdo.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vTestData;

namespace {

const QByteArray thumbnailTarget = "/ta.png";

// A picture whose PNG file does not shrink much: noise.
QByteArray noisePicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    return pngOf(image);
}

QList<vPreview*> openPreviews()
{
    QList<vPreview*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<vPreview*>(widget); preview && preview->isVisible())
            found << preview;
    }
    return found;
}

// What the window shows: the bar with its range and value, or the picture.
QString shownIn(vPreview* preview)
{
    auto* bar = preview->findChild<QProgressBar*>("progress");
    auto* label = preview->findChild<QLabel*>("label");
    if (bar->isVisible() && !label->isVisible())
        return QString("bar %1 of %2..%3").arg(bar->value()).arg(bar->minimum()).arg(bar->maximum());
    if (!bar->isVisible() && label->isVisible()) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        if (picture.isNull())
            return "empty";
        return QString("picture %1x%2").arg(picture.width()).arg(picture.height());
    }
    return "bar and label both " + QString(bar->isVisible() ? "shown" : "hidden");
}

} // namespace

// The preview window: the real class against canned answers, and the main
// window's keys T and P against the reference server.
class PreviewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void outcomes_data();
    void outcomes();
    void barFollowsTheAnnouncedSize_data();
    void barFollowsTheAnnouncedSize();
    void closingDuringTheDownloadShowsNothing();
    void keysOpenPreviewsOfTheLastUpload();

private:
    void setReplies(const QList<QByteArray>& replies);
    int requestsFor(const QByteArray& target, int first) const;

    RawHttpServer canned;
    BalloonRecorder* balloons = nullptr;
};

void PreviewTest::initTestCase()
{
    QVERIFY(canned.listen());
    balloons = new BalloonRecorder;
}

void PreviewTest::cleanup()
{
    for (vPreview* preview : openPreviews())
        delete preview;
    canned.setBehaviour(RawHttpServer::Answer);
    canned.answerHeld();
    balloons->clear();
}

void PreviewTest::cleanupTestCase()
{
    delete balloons;
}

// target, answer, target, answer...
void PreviewTest::setReplies(const QList<QByteArray>& replies)
{
    vSettings::instance()->setValue("serverAddress", canned.address());
    for (int i = 0; i + 1 < replies.size(); i += 2)
        canned.setRawReplyFor(replies[i], replies[i + 1]);
}

int PreviewTest::requestsFor(const QByteArray& target, int first) const
{
    int count = 0;
    const QList<RawHttpServer::Request> requests = canned.requests();
    for (int i = first; i < requests.size(); ++i)
        count += requests[i].target == target;
    return count;
}

void PreviewTest::outcomes_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("thumbnailRequests");

    const QByteArray here = "http://" + canned.address().toUtf8();
    const QByteArray picture = pngOf(QImage(30, 20, QImage::Format_RGB32));

    QTest::newRow("picture") << QList<QByteArray>{thumbnailTarget, RawHttpServer::response(picture)} << "picture 30x20"
                             << 1;
    QTest::newRow("size not announced") << QList<QByteArray>{thumbnailTarget, RawHttpServer::head(-1) + picture}
                                        << "picture 30x20" << 1;
    QTest::newRow("not a picture") << QList<QByteArray>{thumbnailTarget,
                                                        RawHttpServer::response("<html>Not found</html>")}
                                   << "empty" << 1;
    QTest::newRow("redirected") << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect(here + "/p"), "/p",
                                                     RawHttpServer::response(picture)}
                                << "picture 30x20" << 1;
    QTest::newRow("relative redirect") << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect("/p"), "/p",
                                                            RawHttpServer::response(picture)}
                                       << "empty" << 1;
    QTest::newRow("redirected in a circle")
        << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect(here + thumbnailTarget)} << "empty"
        << vServerGet::maxRedirects + 1;
}

void PreviewTest::outcomes()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, shown);
    QFETCH(int, thumbnailRequests);
    setReplies(replies);
    const int first = canned.requests().size();

    auto* preview = new vPreview("a.png", nullptr);
    QCOMPARE(preview->windowTitle(), QString("Preview"));
    QVERIFY(preview->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), shown, 20000);
    QTest::qWait(300);
    QCOMPARE(requestsFor(thumbnailTarget, first), thumbnailRequests);
    QCOMPARE(shownIn(preview), shown);
    QCOMPARE(balloons->balloons(), QStringList());
}

void PreviewTest::barFollowsTheAnnouncedSize_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<bool>("sizeAnnounced");
    QTest::newRow("direct") << false << true;
    QTest::newRow("redirected") << true << true;
    QTest::newRow("size not announced") << false << false;
}

// The first half of the thumbnail arrives, then the rest. The bar shows the
// half of the announced size; after a redirect it stays as the redirect left
// it, and without a size (-1) no count lies in its range.
void PreviewTest::barFollowsTheAnnouncedSize()
{
    QFETCH(bool, redirected);
    QFETCH(bool, sizeAnnounced);
    const QByteArray picture = noisePicture(QSize(40, 30));
    const QByteArray pictureTarget = redirected ? "/p" : thumbnailTarget;
    const QByteArray head = RawHttpServer::head(sizeAnnounced ? picture.size() : -1);
    setReplies({thumbnailTarget, RawHttpServer::redirect("http://" + canned.address().toUtf8() + "/p"), pictureTarget,
                head + picture});
    canned.holdAfter(pictureTarget, head.size() + picture.size() / 2);
    const auto release = qScopeGuard([&] {
        canned.holdAfter(pictureTarget, -1);
        canned.setRawReplyFor("/p", QByteArray());
    });
    const int first = canned.requests().size();

    canned.setBehaviour(RawHttpServer::NeverAnswer);
    auto* preview = new vPreview("a.png", nullptr);
    QVERIFY(canned.waitForRequests(first + 1));
    if (redirected) {
        canned.answerHeld();
        QVERIFY(canned.waitForRequests(first + 2));
    }
    // The redirect, answered in full, has made its last move of the bar.
    const QString before = shownIn(preview);
    // Qt reports download progress at most every 100 ms, counted from the
    // request: the first half must arrive later than that to be reported.
    QTest::qWait(150);
    canned.answerHeld();
    if (redirected) {
        QTest::qWait(300);
        QCOMPARE(shownIn(preview), before);
    } else {
        const QString halfway = sizeAnnounced ? QString("bar %1 of 0..%2").arg(picture.size() / 2).arg(picture.size())
                                              : QString("bar -1 of -1..-1");
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), halfway, 20000);
    }

    canned.answerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), QString("picture 40x30"), 20000);
}

void PreviewTest::closingDuringTheDownloadShowsNothing()
{
    setReplies({});
    canned.setBehaviour(RawHttpServer::NeverAnswer);
    const int first = canned.requests().size();
    QPointer<vPreview> preview = new vPreview("a.png", nullptr);
    QVERIFY(canned.waitForRequests(first + 1));
    // No other window is open, as when the main window is in the tray. Qt
    // tells of the last window closing only inside the application's loop.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, preview, &QWidget::close);
    QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QTRY_VERIFY(!preview);
    QCOMPARE(lastClosed.count(), 0);
    canned.setReply(200, pngOf(QImage(30, 20, QImage::Format_RGB32)));
    canned.answerHeld();
    QTest::qWait(300);
    QCOMPARE(openPreviews(), QList<vPreview*>());
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->metaObject()->className()));
    QCOMPARE(balloons->balloons(), QStringList());
}

// T and P do nothing before an upload; afterwards each opens one more
// preview of the uploaded image.
void PreviewTest::keysOpenPreviewsOfTheLastUpload()
{
    ReferenceServer reference;
    QVERIFY(reference.start());
    vSettings::instance()->setValue("serverAddress", reference.address());
    vSender window{QString()};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Xdo::focus(&window));
    QVERIFY(Xdo::key("t"));
    QVERIFY(Xdo::key("p"));
    QTest::qWait(500);
    QCOMPARE(openPreviews(), QList<vPreview*>());

    QTemporaryDir files;
    window.changed(writeFile(files.filePath("a.png"), noisePicture(QSize(400, 300))));
    QTRY_VERIFY_WITH_TIMEOUT(!window.getDropArea()->isBusy(), 20000);
    QVERIFY(!window.getLastReply().startsWith("E:"));
    QVERIFY(Xdo::focus(&window));
    QVERIFY(Xdo::key("t"));
    QTRY_COMPARE(openPreviews().size(), 1);
    QVERIFY(Xdo::focus(&window));
    QVERIFY(Xdo::key("p"));
    QTRY_COMPARE(openPreviews().size(), 2);
    // The reference server's thumbnails fit 200x150.
    for (vPreview* preview : openPreviews())
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), QString("picture 200x150"), 20000);
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
