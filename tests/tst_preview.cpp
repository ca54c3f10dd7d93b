/*
 * Drives the real vPreview against prepared HTTP answers and checks what its window ends up
 * showing. A RawHttpServer gives per-target canned replies and can hold an answer part-way, a
 * HostileHttpServer sends answers no honest server would, and a ReferenceServer or a save to file
 * supplies real uploads made through vSender. Each preview of "a.png" asks the configured server
 * for thumbnailTarget. shownIn reduces the window to a comparable string: the bar with its value
 * and range, the picture's size, "empty", or a note when the bar and label are both shown or both
 * hidden. cleanup deletes visible previews, lets the canned server answer again, releases anything
 * it holds and clears the recorded balloons, which every test expects to stay empty.
 */
#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vBlankPng.h"
#include "vBoundedFetch.h"
#include "vHeartbeat.h"
#include "vHostileHttpServer.h"
#include "vPreview.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXdo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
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

// The path a preview of "a.png" requests, as the request counts in outcomes show.
const QByteArray thumbnailTarget = "/ta.png";

// A picture whose PNG file does not shrink much: noise.
QByteArray noisePicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run, so picture sizes and halves are the same in
    // each row.
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // A linear congruential step; seed >> 8 keeps the upper 24 bits as the pixel's RGB.
            // Noise compresses poorly, so a 40x30 picture still gives a body large enough to be
            // split in half.
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    return pngOf(image);
}

QList<vPreview*> openPreviews()
{
    QList<vPreview*> found;
    // Only visible vPreview top-level widgets count; hidden or deleted ones are left out.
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
    // Bar shown and label hidden means the download is still running.
    if (bar->isVisible() && !label->isVisible())
        return QString("bar %1 of %2..%3").arg(bar->value()).arg(bar->minimum()).arg(bar->maximum());
    if (!bar->isVisible() && label->isVisible()) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        if (picture.isNull())
            return "empty";
        return QString("picture %1x%2").arg(picture.width()).arg(picture.height());
    }
    // Any other combination is reported as it stands, so a comparison failure shows the mixed
    // state.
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
    void boundedThumbnails_data();
    void boundedThumbnails();
    void keysAfterASaveShowTheSavedFile_data();
    void keysAfterASaveShowTheSavedFile();

private:
    void setReplies(const QList<QByteArray>& replies);
    int requestsFor(const QByteArray& target, int first) const;

    // Shared by all tests; requests from earlier tests stay in its list, hence the start index
    // that tests pass to requestsFor.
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
    // Later tests count previews from zero, so every window left open is deleted here.
    for (vPreview* preview : openPreviews())
        delete preview;
    // A test that stopped while the server was set to NeverAnswer would otherwise leave the next
    // test's requests unanswered.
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
    // Other tests point the address elsewhere, so every setReplies points it back at the canned
    // server; an empty list does only this.
    vSettings::instance()->setValue("serverAddress", canned.address());
    // Entries are read in pairs; an odd last entry is ignored.
    for (int i = 0; i + 1 < replies.size(); i += 2)
        canned.setRawReplyFor(replies[i], replies[i + 1]);
}

int PreviewTest::requestsFor(const QByteArray& target, int first) const
{
    int count = 0;
    const QList<RawHttpServer::Request> requests = canned.requests();
    // Only requests from index first onward are counted, so earlier tests' requests are left out.
    for (int i = first; i < requests.size(); ++i)
        count += requests[i].target == target;
    return count;
}

void PreviewTest::outcomes_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("thumbnailRequests");

    // An absolute URL for redirects; the relative-redirect row shows that "/p" alone is not
    // followed.
    const QByteArray here = "http://" + canned.address().toUtf8();
    const QByteArray picture = pngOf(QImage(30, 20, QImage::Format_RGB32));

    QTest::newRow("picture") << QList<QByteArray>{thumbnailTarget, RawHttpServer::response(picture)} << "picture 30x20"
                             << 1;
    QTest::newRow("size not announced") << QList<QByteArray>{thumbnailTarget, RawHttpServer::head(-1) + picture}
                                        << "picture 30x20" << 1;
    QTest::newRow("not a picture") << QList<QByteArray>{thumbnailTarget,
                                                        RawHttpServer::response("<html>Not found</html>")}
                                   << "empty" << 1;
    // The thumbnail target is requested once, and the picture then arrives from "/p".
    QTest::newRow("redirected") << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect(here + "/p"), "/p",
                                                     RawHttpServer::response(picture)}
                                << "picture 30x20" << 1;
    QTest::newRow("relative redirect") << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect("/p"), "/p",
                                                            RawHttpServer::response(picture)}
                                       << "empty" << 1;
    // A redirect to itself: the first request plus maxRedirects followed redirects, and then the
    // window gives up showing nothing.
    QTest::newRow("redirected in a circle")
        << QList<QByteArray>{thumbnailTarget, RawHttpServer::redirect(here + thumbnailTarget)} << "empty"
        << vBoundedFetch::maxRedirects + 1;
}

void PreviewTest::outcomes()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, shown);
    QFETCH(int, thumbnailRequests);
    setReplies(replies);
    const int first = canned.requests().size();

    // The constructor shows the window itself.
    auto* preview = new vPreview("a.png", nullptr);
    QCOMPARE(preview->windowTitle(), QString("Preview"));
    QVERIFY(preview->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), shown, 20000);
    // After the expected state, a short wait lets extra requests or a late change of state show up
    // in the checks that follow.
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
    // head(-1) sends no length, which the bar reports as a range of -1..-1.
    const QByteArray head = RawHttpServer::head(sizeAnnounced ? picture.size() : -1);
    setReplies({thumbnailTarget, RawHttpServer::redirect("http://" + canned.address().toUtf8() + "/p"), pictureTarget,
                head + picture});
    // The server sends the head and half the picture, then holds. With a 3000-byte picture it
    // stops after the head plus 1500 bytes.
    canned.holdAfter(pictureTarget, head.size() + picture.size() / 2);
    // Lifts the hold and clears the "/p" reply even when a check returns early, so later tests get
    // whole answers.
    const auto release = qScopeGuard([&] {
        canned.holdAfter(pictureTarget, -1);
        canned.setRawReplyFor("/p", QByteArray());
    });
    const int first = canned.requests().size();

    // Replies wait until answerHeld. In the redirected row the first release sends the redirect,
    // and the next one sends the held first half of the picture.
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
        // Direct and announced: the value is half the size in a range of 0..size. Unannounced:
        // value and range are all -1.
        const QString halfway = sizeAnnounced ? QString("bar %1 of 0..%2").arg(picture.size() / 2).arg(picture.size())
                                              : QString("bar -1 of -1..-1");
        QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), halfway, 20000);
    }

    // Releases the rest of the picture.
    canned.answerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), QString("picture 40x30"), 20000);
}

void PreviewTest::closingDuringTheDownloadShowsNothing()
{
    // An empty list only points the address at the canned server; NeverAnswer keeps the request
    // pending.
    setReplies({});
    canned.setBehaviour(RawHttpServer::NeverAnswer);
    const int first = canned.requests().size();
    // QPointer turns null when the window is deleted, so the window is expected to delete itself
    // when closed.
    QPointer<vPreview> preview = new vPreview("a.png", nullptr);
    QVERIFY(canned.waitForRequests(first + 1));
    // No other window is open, as when the main window is in the tray. Qt
    // tells of the last window closing only inside the application's loop.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // The close runs inside the application loop, and exit ends that loop 300 ms later; the spy
    // must then have seen no lastWindowClosed.
    QTimer::singleShot(0, preview, &QWidget::close);
    QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QTRY_VERIFY(!preview);
    QCOMPARE(lastClosed.count(), 0);
    // The download finishes after the window is gone; it must neither bring a window back nor show
    // a balloon.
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
    // Before any upload both keys open nothing, checked after half a second.
    QVERIFY(Xdo::key("t"));
    QVERIFY(Xdo::key("p"));
    QTest::qWait(500);
    QCOMPARE(openPreviews(), QList<vPreview*>());

    QTemporaryDir files;
    // Hands a written noise file to the window, which uploads it; the busy drop area marks the
    // upload in progress.
    window.changed(writeFile(files.filePath("a.png"), noisePicture(QSize(400, 300))));
    QTRY_VERIFY_WITH_TIMEOUT(!window.getDropArea()->isBusy(), 20000);
    // A reply starting with "E:" would mean the upload failed, leaving nothing to preview.
    QVERIFY(!window.getLastReply().startsWith("E:"));
    // Focus is taken again before each key, because an opened preview may hold it.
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

void PreviewTest::boundedThumbnails_data()
{
    QTest::addColumn<HostileHttpServer::Answer>("answer");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("shown");

    // A deadline long enough that only the slow-body row can run into it.
    const int generous = 60000;
    const qint64 cap = vBoundedFetch::capOf(vBoundedFetch::Picture);
    const QByteArray picture = pngOf(QImage(30, 20, QImage::Format_RGB32));
    // Appends zero bytes after a valid PNG up to the given total size, so only the size decides
    // between the capped rows.
    const auto padded = [&](qint64 size) { return picture + QByteArray(int(size - picture.size()), '\0'); };
    const auto blank = [](int width, int height) {
        return HostileHttpServer::fixed(RawHttpServer::response(BlankPng::ofSize(QSize(width, height))));
    };

    QTest::newRow("endless body") << HostileHttpServer::endless("", "x") << generous << "empty";
    QTest::newRow("endless picture") << HostileHttpServer::endless(picture, QByteArray(4096, '\0')) << generous
                                     << "empty";
    QTest::newRow("slow body past the deadline") << HostileHttpServer::endless(picture.left(20), "x", 50) << 1500
                                                 << "empty";
    QTest::newRow("length announced past the cap")
        << HostileHttpServer::fixed(RawHttpServer::head(cap + 1) + picture) << generous << "empty";
    QTest::newRow("picture padded past the cap")
        << HostileHttpServer::fixed(RawHttpServer::head(-1) + padded(cap + 1)) << generous << "empty";
    // Exactly the cap is shown; one byte more, in the row above, shows nothing.
    QTest::newRow("picture padded to the cap") << HostileHttpServer::fixed(RawHttpServer::head(-1) + padded(cap))
                                               << generous << "picture 30x20";
    // 4096 pixels a side is shown; one more column, in the row below, is refused.
    QTest::newRow("4096 x 4096 pixels") << blank(4096, 4096) << generous << "picture 4096x4096";
    QTest::newRow("4097 x 4096 pixels") << blank(4097, 4096) << generous << "empty";
    QTest::newRow("5000 x 5000 pixels") << blank(5000, 5000) << generous << "empty";
    QTest::newRow("20000 x 20000 pixels") << blank(20000, 20000) << generous << "empty";
}

// Answers no honest server sends end in the window's failure state (no bar,
// an empty label) or show the picture within the bounds; the server's
// connection ends having sent little, and the window answers throughout.
void PreviewTest::boundedThumbnails()
{
    QFETCH(HostileHttpServer::Answer, answer);
    QFETCH(int, deadlineMs);
    QFETCH(QString, shown);
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setAnswer(thumbnailTarget, answer);
    vSettings::instance()->setValue("serverAddress", server.address());
    // The deadline is global; the guard puts the usual one back even when a check returns early.
    const int usual = vBoundedFetch::deadline();
    vBoundedFetch::setDeadline(deadlineMs);
    const auto restore = qScopeGuard([&] { vBoundedFetch::setDeadline(usual); });

    // Measures the gaps in the event loop while the fetch runs; keptAnswering fails on a long
    // stall.
    Heartbeat heartbeat;
    auto* preview = new vPreview("a.png", nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(preview), shown, 20000);
    // The connection must end within 5 s of the outcome.
    QVERIFY(server.waitUntilEnded(thumbnailTarget, 5000));
    const qint64 sent = server.connections().first().bytesSent;
    // The bytes sent may not exceed the cap plus the answer's start plus what socket buffers can
    // absorb, which shows the client stopped reading once it reached the cap.
    QVERIFY2(sent < vBoundedFetch::capOf(vBoundedFetch::Picture) + answer.start.size()
                        + HostileHttpServer::socketBuffers,
             qPrintable(QString::number(sent)));
    QVERIFY2(heartbeat.keptAnswering(), qPrintable(QString::number(heartbeat.longestGapMs())));
    QCOMPARE(balloons->balloons(), QStringList());
}

void PreviewTest::keysAfterASaveShowTheSavedFile_data()
{
    QTest::addColumn<QString>("afterSave");
    QTest::addColumn<QString>("shown");

    // 400 x 300 fits the label's 280 x 210 exactly.
    QTest::newRow("the saved file") << "keep" << "picture 280x210";
    // Removing the file, overwriting it with a 20000 x 20000 PNG, or putting a folder in its place
    // each leave the preview empty.
    QTest::newRow("the saved file removed since") << "remove" << "empty";
    QTest::newRow("a huge picture in its place") << "huge" << "empty";
    QTest::newRow("a folder in its place") << "folder" << "empty";
}

// After a save to file T and P show the saved file, shrunk to a thumbnail's
// size; its path goes nowhere, least of all to the image server.
void PreviewTest::keysAfterASaveShowTheSavedFile()
{
    QFETCH(QString, afterSave);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    vSettings* settings = vSettings::instance();
    settings->setValue("serverAddress", canned.address());
    // Saves go to the temporary folder; the guard turns saving off again, because the settings
    // outlast this test.
    settings->setValue("s2fEnabled", true);
    settings->setValue("s2fSaveType", 1);
    settings->setValue("s2fDirectoryPath", folder.path());
    const auto saveNoMore = qScopeGuard([&] { settings->setValue("s2fEnabled", false); });
    vSender window{QString()};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Requests counted from here must stay the same: the saved file's path never reaches the
    // server.
    const int first = canned.requests().size();

    window.changed(writeFile(folder.filePath("a.png"), noisePicture(QSize(400, 300))));
    QTRY_VERIFY_WITH_TIMEOUT(!window.getDropArea()->isBusy(), 20000);
    // After a save the last reply is the saved file's path, which must be a file inside the
    // folder.
    const QString saved = window.getLastReply();
    QVERIFY2(QFileInfo(saved).isFile() && QFileInfo(saved).absolutePath() == QDir(folder.path()).absolutePath(),
             qPrintable(saved));
    if (afterSave == "remove") {
        QVERIFY(QFile::remove(saved));
    } else if (afterSave == "huge") {
        writeFile(saved, BlankPng::ofSize(QSize(20000, 20000)));
    } else if (afterSave == "folder") {
        // The file is replaced by a folder of the same name.
        QVERIFY(QFile::remove(saved));
        QVERIFY(QDir().mkdir(saved));
    }

    // T and then P each open one more preview of the saved file.
    for (const char* key : {"t", "p"}) {
        const int open = openPreviews().size();
        QVERIFY(Xdo::focus(&window));
        QVERIFY(Xdo::key(key));
        QTRY_COMPARE(openPreviews().size(), open + 1);
    }
    for (vPreview* preview : openPreviews())
        QTRY_COMPARE(shownIn(preview), shown);
    QTest::qWait(300);
    // No request reached the canned server during the save or the previews.
    QCOMPARE(canned.requests().size(), first);
}

QTEST_MAIN(PreviewTest)
#include "tst_preview.moc"
