/*
 * Runs the program through AppUnderTest and presses its system-wide hotkeys with Xdo while this
 * test process, another X client, holds the focus. It then watches the X clipboard, the balloons
 * the program reports and what an HTTP server receives. A ReferenceServer serves uploads back
 * through fetch, and a RawHttpServer only records requests. init puts sentinel text on the
 * clipboard, so a link found there afterwards comes from the action under test.
 */
#include "vAppUnderTest.h"
#include "vGlobalHotKey.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using namespace vTestData;

// The system-wide hotkeys of the running program, pressed while another
// client (this test) has the keyboard focus.
class HotKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void altAUploadsTheScreenAsPng();
    void altSCopiesTheScreenAndUploadsNothing();
    void altBUploadsCopiedFiles();
    void saveToFileToggles();
    void hotKeysHeldElsewhereAreNamedOnce();

private:
    bool startApp(AppUnderTest& app, const QString& address);

    ReferenceServer server;
    QTemporaryDir files;
};

void HotKeysTest::initTestCase()
{
    QVERIFY(server.start());
}

void HotKeysTest::init()
{
    XClipboard::setText("sentinel");
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));
}

bool HotKeysTest::startApp(AppUnderTest& app, const QString& address)
{
    // The address must be set before start.
    app.setServerAddress(address);
    // The grabs are in place once the window is up.
    return app.start() && app.waitForWindow();
}

void HotKeysTest::altAUploadsTheScreenAsPng()
{
    AppUnderTest app;
    QVERIFY(startApp(app, server.address()));
    QVERIFY(Xdo::key("alt+a"));

    const QString prefix = "http://" + server.address() + "/";
    // Allows up to 30 seconds for the upload link to replace the sentinel on the clipboard.
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith(prefix), 30000);
    const QString link = XClipboard::text();
    QVERIFY(link.endsWith(".png"));
    const QImage uploaded = QImage::fromData(fetch(link), "PNG");
    // The uploaded PNG must have the size of the primary screen.
    QCOMPARE(uploaded.size(), QGuiApplication::primaryScreen()->geometry().size());
}

void HotKeysTest::altSCopiesTheScreenAndUploadsNothing()
{
    // A raw server records any request at all, so an empty list after the wait shows that Alt+S
    // uploaded nothing.
    RawHttpServer watcher;
    QVERIFY(watcher.listen());
    AppUnderTest app;
    QVERIFY(startApp(app, watcher.address()));
    QVERIFY(Xdo::key("alt+s"));

    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::targets().contains("image/png"), 20000);
    const QImage copied = QImage::fromData(XClipboard::data("image/png"), "PNG");
    QCOMPARE(copied.size(), QGuiApplication::primaryScreen()->geometry().size());
    // Gives a late upload time to arrive before checking that none did.
    QTest::qWait(500);
    QVERIFY(watcher.requests().isEmpty());
}

void HotKeysTest::altBUploadsCopiedFiles()
{
    QFile picture(files.filePath("copied.png"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    // The file does not hold PNG data; the test expects its bytes to be uploaded and served back
    // unchanged.
    picture.write("copied bytes");
    picture.close();
    AppUnderTest app;
    QVERIFY(startApp(app, server.address()));
    XClipboard::setData("text/uri-list", QUrl::fromLocalFile(picture.fileName()).toEncoded() + "\r\n");
    QVERIFY(Xdo::key("alt+b"));

    const QString prefix = "http://" + server.address() + "/";
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith(prefix), 30000);
    QCOMPARE(fetch(XClipboard::text()), QByteArray("copied bytes"));
}

void HotKeysTest::saveToFileToggles()
{
    AppUnderTest app;
    QVERIFY(startApp(app, server.address()));
    // The first press enables save to file and the second disables it, each with its own balloon.
    QVERIFY(Xdo::key("ctrl+shift+alt+f"));
    QVERIFY(app.waitForBalloon("Information"));
    QVERIFY(Xdo::key("ctrl+shift+alt+f"));
    QTRY_COMPARE(app.balloons().size(), 2);
    QCOMPARE(app.balloons(), (QStringList{"Information | Save to file is enabled",
                                          "Information | Save to file is disabled"}));

    // Disabled again: a screenshot goes to the server, not into a file.
    QVERIFY(Xdo::key("alt+a"));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith("http://" + server.address() + "/"), 30000);
}

void HotKeysTest::hotKeysHeldElsewhereAreNamedOnce()
{
    // This test is another client of the X server: what it holds, the program cannot have.
    const QStringList held{"Alt+A", "Ctrl+Shift+W"};
    // Releases the grabs when the test exits, even if a check fails on the way.
    auto release = qScopeGuard([&] {
        for (const QString& sequence : held)
            vGlobalHotKey::instance()->registerHotKey(sequence, false);
    });
    for (const QString& sequence : held)
        QVERIFY(vGlobalHotKey::instance()->registerHotKey(sequence, true));

    AppUnderTest app;
    QVERIFY(startApp(app, server.address()));
    QVERIFY(app.waitForBalloon("Information"));
    QCOMPARE(app.balloons(), QStringList{"Information | Another program holds these hotkeys, so they do nothing here: "
                                         "Alt+A, Ctrl+Shift+W"});
    // The others work, and the message is not repeated.
    QVERIFY(Xdo::key("ctrl+shift+alt+f"));
    QTRY_COMPARE(app.balloons().size(), 2);
    QCOMPARE(app.balloons().last(), QString("Information | Save to file is enabled"));
}

QTEST_MAIN(HotKeysTest)
#include "tst_hotkeys.moc"
