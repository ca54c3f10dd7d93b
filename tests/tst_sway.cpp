#include "vAppUnderTest.h"
#include "vDunst.h"
#include "vRawHttpServer.h"
#include "vSwaySession.h"
#include "vTestData.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

// The real program in a sway session, as Debian ships it: the clipboard
// against another program's copies with another window focused, and the
// tray that swaybar shows over D-Bus, with dunst for the notifications.
class SwayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void linkReachesTheClipboardOverAnotherProgramsCopy_data();
    void linkReachesTheClipboardOverAnotherProgramsCopy();
    void pictureAnotherProgramCopiedIsUploaded();
    void refusedLinkIsOfferedForAClick();
    void trayIconRegistersAndActivationTogglesTheWindow();
    void notificationActionCopiesTheLink();

private:
    AppUnderTest* startIn(SwaySession& session, const QProcessEnvironment& extra = QProcessEnvironment());
    // A later start of the program in the same session, handing it over.
    bool runLater(const QStringList& arguments);
    QString link() const { return "http://" + server.address() + "/stored.png"; }

    RawHttpServer server;
    QTemporaryDir files;
    QString picture;
    AppUnderTest* running = nullptr;
};

void SwayTest::initTestCase()
{
    if (!SwaySession::missing().isEmpty())
        QSKIP(qPrintable(SwaySession::missing()));
    if (!Dunst::isInstalled())
        QSKIP("dunst is not installed");
    QVERIFY(server.listen());
    server.setReply(200, "stored.png");
    picture = writeFile(files.filePath("sample.png"), samplePicture());
}

void SwayTest::cleanup()
{
    delete running;
    running = nullptr;
}

AppUnderTest* SwayTest::startIn(SwaySession& session, const QProcessEnvironment& extra)
{
    running = new AppUnderTest;
    running->setServerAddress(server.address());
    running->enterSession(session.environment());
    running->environment().insert(extra);
    if (!running->start() || !running->waitForInstanceSocket())
        return nullptr;
    return running;
}

bool SwayTest::runLater(const QStringList& arguments)
{
    AppUnderTest later;
    later.environment() = running->environment();
    later.shareRuntimeDirWith(*running);
    return later.start(arguments) && later.waitForExit();
}

void SwayTest::linkReachesTheClipboardOverAnotherProgramsCopy_data()
{
    QTest::addColumn<bool>("otherWindowFocused");
    QTest::newRow("the program's window focused") << false;
    QTest::newRow("another window focused") << true;
}

// sway takes a selection set through the seat only with an input serial
// newer than the current selection's, which another program's copy made
// after the program's last input is not.
void SwayTest::linkReachesTheClipboardOverAnotherProgramsCopy()
{
    QFETCH(bool, otherWindowFocused);
    SwaySession session;
    QVERIFY(session.start(false));
    QVERIFY(startIn(session));
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 20000);
    if (otherWindowFocused)
        QVERIFY(session.openOtherWindow());
    QVERIFY(session.copy("sentinel"));
    QTRY_COMPARE_WITH_TIMEOUT(session.clipboard(), QByteArray("sentinel"), 20000);

    QVERIFY(runLater({picture}));
    QVERIFY(running->waitForBalloon("Screenshot was successfully uploaded"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(session.clipboard()), link(), 10000);
    QVERIFY(running->balloons().filter("The link is ready").isEmpty());
}

void SwayTest::pictureAnotherProgramCopiedIsUploaded()
{
    SwaySession session;
    QVERIFY(session.start(false));
    QVERIFY(startIn(session));
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 20000);
    QVERIFY(session.openOtherWindow());
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray png = pngOf(image);
    QVERIFY(session.copy(png, "image/png"));
    QTRY_COMPARE_WITH_TIMEOUT(session.clipboard("image/png"), png, 20000);

    const int before = server.requests().size();
    QVERIFY(runLater({"--clipboard-png"}));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), before + 1, 20000);
    const ImagePart part = imagePartOf(server.requests().last().body);
    QCOMPARE(part.contentType, QByteArray("image/png"));
    QCOMPARE(QImage::fromData(part.data).convertToFormat(QImage::Format_RGB32), image);
    QVERIFY(running->waitForBalloon("Screenshot was successfully uploaded"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(session.clipboard()), link(), 10000);
}

// Without the clipboard managers' protocol (as on compositors that do not
// offer it) sway refuses the link after another program's copy: the program
// does not claim it is on the clipboard, and offers it for a click.
void SwayTest::refusedLinkIsOfferedForAClick()
{
    SwaySession session;
    QVERIFY(session.start(false));
    QProcessEnvironment withoutDataControl;
    withoutDataControl.insert("VSENDER_WAYLAND_DATA_CONTROL", "off");
    QVERIFY(startIn(session, withoutDataControl));
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 20000);
    QVERIFY(session.copy("sentinel"));
    QTRY_COMPARE_WITH_TIMEOUT(session.clipboard(), QByteArray("sentinel"), 20000);

    QVERIFY(runLater({picture}));
    QVERIFY(running->waitForBalloon("The link is ready"));
    const QString balloon = running->balloons().filter("The link is ready").first();
    QVERIFY2(balloon.endsWith("Click here to copy it:\n" + link()), qPrintable(balloon));
    QVERIFY(running->balloons().filter("successfully uploaded").isEmpty());
    QCOMPARE(session.clipboard(), QByteArray("sentinel"));
}

// swaybar is the tray: a status notifier host, and the watcher the icon
// registers with. It sends each click as an activation.
void SwayTest::trayIconRegistersAndActivationTogglesTheWindow()
{
    SwaySession session;
    QVERIFY(session.start(true));
    QVERIFY(startIn(session));
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 20000);

    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), "tray-test");
    QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           bus);
    auto items = [&] { return watcher.property("RegisteredStatusNotifierItems").toStringList(); };
    QTRY_COMPARE_WITH_TIMEOUT(items().size(), 1, 20000);
    const QString item = items().first();
    const QString service = item.section('/', 0, 0);
    auto activate = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                          "org.kde.StatusNotifierItem", "Activate");
        call << 10 << 10;
        return bus.call(call).type() == QDBusMessage::ReplyMessage;
    };

    QVERIFY(activate());
    QTRY_VERIFY_WITH_TIMEOUT(!session.hasWindow("vSender"), 10000);
    QTest::qWait(1000);
    QVERIFY(activate());
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 10000);
    // A double click is two activations at once: the window goes once.
    QTest::qWait(1000);
    QVERIFY(activate());
    QVERIFY(activate());
    QTRY_VERIFY_WITH_TIMEOUT(!session.hasWindow("vSender"), 10000);
    QTest::qWait(1000);
    QVERIFY(!session.hasWindow("vSender"));
    QDBusConnection::disconnectFromBus("tray-test");
}

// Balloons of a D-Bus tray go out as the program's own notifications,
// whose action copies the link.
void SwayTest::notificationActionCopiesTheLink()
{
    SwaySession session;
    QVERIFY(session.start(true));
    Dunst dunst;
    QVERIFY(dunst.start(session.busAddress(), session.environment()));
    QVERIFY(startIn(session));
    QTRY_VERIFY_WITH_TIMEOUT(session.hasWindow("vSender"), 20000);

    QVERIFY(runLater({picture}));
    QTRY_COMPARE_WITH_TIMEOUT(dunst.openCount(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(session.clipboard()), link(), 10000);
    QVERIFY(session.copy("sentinel"));
    QTRY_COMPARE_WITH_TIMEOUT(session.clipboard(), QByteArray("sentinel"), 20000);

    dunst.invokeFirstAction();
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(session.clipboard()), link(), 10000);
    const QStringList shown = dunst.closeAndReadShown();
    QCOMPARE(shown.last(), "Screenshot was successfully uploaded\nClick here for copy link to clipboard\n" + link());
}

QTEST_MAIN(SwayTest)
#include "tst_sway.moc"
