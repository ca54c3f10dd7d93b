#include "vAppUnderTest.h"
#include "vReferenceServer.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

using namespace vTestData;

namespace {

// The first top-level window with this exact title, as an X window id.
QString waitForWindow(const QString& title)
{
    for (int i = 0; i < 200; ++i) {
        QProcess search;
        search.start("xdotool", {"search", "--name", "^" + title + "$"});
        search.waitForFinished();
        const QString id = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

// White above, blue below.
QImage whiteAndBlue(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(0, size.height() / 2, size.width(), size.height() / 2, Qt::blue);
    return image;
}

} // namespace

// The editors as the running program opens them from its hotkeys, with the
// picture on the real clipboard and the result on the reference server.
class EditorHotKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void altEOpensTheHighlighter();
    void ctrlShiftFOpensTheFilters();

private:
    QImage uploadedPicture();

    ReferenceServer server;
    AppUnderTest* app = nullptr;
};

void EditorHotKeysTest::initTestCase()
{
    QVERIFY(server.start());
}

void EditorHotKeysTest::init()
{
    app = new AppUnderTest;
    app->setServerAddress(server.address());
    QVERIFY(app->start());
    QVERIFY(!waitForWindow("vSender").isEmpty());
    XClipboard::setData("image/png", pngOf(whiteAndBlue(QSize(400, 300))));
    QTRY_VERIFY(XClipboard::targets().contains("image/png"));
}

void EditorHotKeysTest::cleanup()
{
    delete app;
    app = nullptr;
}

// The picture behind the link that lands on the clipboard.
QImage EditorHotKeysTest::uploadedPicture()
{
    const QString prefix = "http://" + server.address() + "/";
    for (int i = 0; i < 300; ++i) {
        const QString text = XClipboard::text();
        if (text.startsWith(prefix))
            return QImage::fromData(fetch(text));
        QTest::qWait(100);
    }
    return QImage();
}

void EditorHotKeysTest::altEOpensTheHighlighter()
{
    QVERIFY(Xdo::key("alt+e"));
    const QString editor = waitForWindow("Highlighter");
    QVERIFY(!editor.isEmpty());
    QVERIFY(Xdo::run({"windowfocus", "--sync", editor}));
    QVERIFY(Xdo::run({"mousemove", "--window", editor, "70", "50", "click", "1"}));
    QVERIFY(Xdo::key("n"));

    const QImage uploaded = uploadedPicture();
    QCOMPARE(uploaded.size(), QSize(400, 300));
    QCOMPARE(QColor(uploaded.pixel(70, 50)), QColor(Qt::red));
    QCOMPARE(QColor(uploaded.pixel(200, 100)), QColor(Qt::white));
    QCOMPARE(QColor(uploaded.pixel(200, 250)), QColor(Qt::blue));
}

void EditorHotKeysTest::ctrlShiftFOpensTheFilters()
{
    QVERIFY(Xdo::key("ctrl+shift+f"));
    const QString editor = waitForWindow("Filters");
    QVERIFY(!editor.isEmpty());
    QVERIFY(Xdo::run({"windowfocus", "--sync", editor}));
    // The second preview of the list on the left, the grey one: entries
    // are as high as the previews, 150 pixels for this picture.
    QVERIFY(Xdo::run({"mousemove", "--window", editor, "125", "225", "click", "1"}));
    QVERIFY(Xdo::key("a"));

    const QImage uploaded = uploadedPicture();
    QCOMPARE(uploaded.size(), QSize(400, 300));
    QCOMPARE(QColor(uploaded.pixel(10, 10)), QColor(255, 255, 255));
    QCOMPARE(QColor(uploaded.pixel(10, 290)), QColor(39, 39, 39));
}

QTEST_MAIN(EditorHotKeysTest)
#include "tst_editorhotkeys.moc"
