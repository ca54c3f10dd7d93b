#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vTestData.h"
#include "vWaylandSession.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace vTestData;

// The real program as a Wayland client of weston, with the stand-in desktop
// portal on the session's bus: the main job from a hotkey to the link on the
// Wayland clipboard, and what it says when the desktop offers no portal.
class WaylandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void shortcutUploadsTheScreenAndLinkLandsOnTheClipboard();
    void cancelledScreenshotDoesNothing();
    void withoutAPortalTheUserIsTold();
    void windowsOpenWithoutComplaints();

private:
    // Starts the program in the session; false when it did not come up.
    AppUnderTest* startIn(WaylandSession& session, const QProcessEnvironment& extra = QProcessEnvironment());
    // A later start of the program in the same session, handing a verb over.
    bool runVerb(const QString& verb);
    bool waitForBinding(WaylandSession& session, const QString& trigger);
    // The picture uploads the server has had so far, and the last one.
    int uploads() const;
    ImagePart lastUpload() const;

    RawHttpServer server;
    QTemporaryDir files;
    QImage picture;
    QString pictureUri;
    AppUnderTest* running = nullptr;
};

void WaylandTest::initTestCase()
{
    QVERIFY(server.listen());
    server.setReply(200, "screen.png");
    // The size of weston's output, in four colours so that a wrong cut shows.
    picture = QImage(1024, 640, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 512, 320, Qt::red);
    painter.fillRect(512, 320, 512, 320, Qt::blue);
    painter.end();
    pictureUri = QUrl::fromLocalFile(writeFile(files.filePath("screen shot #1.png"), pngOf(picture))).toString();
}

void WaylandTest::cleanup()
{
    delete running;
    running = nullptr;
}

AppUnderTest* WaylandTest::startIn(WaylandSession& session, const QProcessEnvironment& extra)
{
    running = new AppUnderTest;
    running->setServerAddress(server.address());
    running->environment().insert(extra);
    running->enterSession(session.environment());
    if (!running->start() || !running->waitForInstanceSocket())
        return nullptr;
    return running;
}

bool WaylandTest::runVerb(const QString& verb)
{
    AppUnderTest later;
    later.environment() = running->environment();
    later.shareRuntimeDirWith(*running);
    return later.start({verb}) && later.waitForExit();
}

bool WaylandTest::waitForBinding(WaylandSession& session, const QString& trigger)
{
    auto bound = [&] {
        for (const QString& binding : session.bindings()) {
            if (binding.startsWith(trigger + "\t"))
                return true;
        }
        return false;
    };
    QTRY_LOOP_IMPL(bound(), 20000, 100);
    return bound();
}

int WaylandTest::uploads() const
{
    int count = 0;
    for (const RawHttpServer::Request& request : server.requests())
        count += imagePartOf(request.body).data.isEmpty() ? 0 : 1;
    return count;
}

ImagePart WaylandTest::lastUpload() const
{
    ImagePart last;
    for (const RawHttpServer::Request& request : server.requests()) {
        const ImagePart part = imagePartOf(request.body);
        if (!part.data.isEmpty())
            last = part;
    }
    return last;
}

void WaylandTest::shortcutUploadsTheScreenAndLinkLandsOnTheClipboard()
{
    WaylandSession session;
    QVERIFY(session.start());
    session.setScreenshot("answer", 0, pictureUri);
    // Another program's text is on the clipboard already, as on any desktop
    // in use. A compositor takes new content only with an input serial newer
    // than that of what is there: here the one of the program's window
    // gaining the keyboard focus, which Qt's clipboard would not use.
    QVERIFY(session.copyText("sentinel"));
    QTRY_COMPARE_WITH_TIMEOUT(session.clipboardText(), QString("sentinel"), 20000);
    QVERIFY(startIn(session));
    QVERIFY(waitForBinding(session, "ALT+a"));
    QCOMPARE(session.bindings().size(), 11);

    const int before = uploads();
    session.activate("ALT+a");
    QTRY_COMPARE_WITH_TIMEOUT(uploads(), before + 1, 30000);
    const ImagePart part = lastUpload();
    QCOMPARE(part.contentType, QByteArray("image/png"));
    QVERIFY(part.autoConvert);
    QCOMPARE(QImage::fromData(part.data).convertToFormat(QImage::Format_RGB32), picture);

    const QString uploaded = "Screenshot was successfully uploaded | ";
    QVERIFY(running->waitForBalloonStartingWith(uploaded));
    // The balloon's last line is the link.
    const QString link = running->balloons().filter(uploaded).first().section('\n', -1);
    QVERIFY2(link.startsWith("http://" + server.address() + "/") && link.endsWith("screen.png"), qPrintable(link));
    QCOMPARE(session.clipboardText(), link);
    QVERIFY(running->balloons().filter("Error").isEmpty());
}

void WaylandTest::cancelledScreenshotDoesNothing()
{
    WaylandSession session;
    QVERIFY(session.start());
    QVERIFY(startIn(session));
    QVERIFY(waitForBinding(session, "ALT+a"));
    const int before = uploads();

    session.setScreenshot("answer", 1, pictureUri);
    session.activate("ALT+a");
    QTRY_VERIFY_WITH_TIMEOUT(session.portalCalls().contains("Screenshot.Screenshot"), 20000);
    // The program is still there and grabs again: only that grab is uploaded.
    session.setScreenshot("answer", 0, pictureUri);
    session.activate("ALT+a");
    QTRY_COMPARE_WITH_TIMEOUT(uploads(), before + 1, 30000);
    QCOMPARE(session.portalCalls().count("Screenshot.Screenshot"), 2);
    QCOMPARE(uploads(), before + 1);
    QVERIFY(running->balloons().filter("Error").isEmpty());
}

void WaylandTest::withoutAPortalTheUserIsTold()
{
    WaylandSession session;
    QVERIFY(session.start({}));
    QVERIFY(startIn(session));
    const int before = uploads();

    QVERIFY(runVerb("--upload-screen"));
    QVERIFY(running->waitForBalloonStartingWith("Error | Screen grabs in a Wayland session need the desktop portal"));
    QVERIFY(running->waitForBalloonStartingWith("Information | This desktop hands out no global hotkeys"));
    QVERIFY(runVerb("--copy-screen"));
    QTRY_COMPARE_WITH_TIMEOUT(running->balloons().filter("Screen grabs in a Wayland session").size(), 2, 20000);
    QCOMPARE(running->balloons().filter("no global hotkeys").size(), 1);
    QCOMPARE(uploads(), before);
    QCOMPARE(running->process().state(), QProcess::Running);
}

// Every window of the program opens as a Wayland client of weston: the
// compositor places them, and the area selector fills the screen full screen
// with the portal's frozen picture. Nothing the program asks for is refused
// with a warning, and nothing crashes or hangs.
void WaylandTest::windowsOpenWithoutComplaints()
{
    WaylandSession session;
    QVERIFY(session.start());
    session.setScreenshot("answer", 0, pictureUri);
    QProcessEnvironment extra;
    // The protocol log shows which windows the program asked weston for.
    extra.insert("WAYLAND_DEBUG", "client");
    extra.insert("QT_PLUGIN_PATH", QCoreApplication::applicationDirPath() + "/camera");
    extra.insert("VSENDER_TEST_CAMERAS", "vtestcamera0");
    QVERIFY(startIn(session, extra));

    for (const char* verb : {"--show", "--settings", "--webcam", "--highlighter", "--filters", "--area"})
        QVERIFY2(runVerb(verb), verb);
    auto log = [&] { return QString::fromUtf8(running->standardError()); };
    for (const char* title : {"vSender", "Settings", "WebCam", "Highlighter", "Filters"})
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QString(".set_title(\"%1\")").arg(title)), title, 30000);
    // The area selector asks for the screen as its output, full screen, and
    // weston gives it the whole output.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QRegularExpression("set_fullscreen\\(wl_output@\\d+\\)")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QRegularExpression("xdg_toplevel@\\d+\\.configure\\(1024, 640, ")), 30000);

    QVERIFY2(!log().contains("does not support"), qPrintable(log().split('\n').filter("does not support").join('\n')));
    QCOMPARE(running->process().state(), QProcess::Running);
    QVERIFY(running->balloons().filter("Error").isEmpty());
}

QTEST_MAIN(WaylandTest)
#include "tst_wayland.moc"
