/*
 * Runs the portal screen grabber and the portal hotkeys against a WaylandSession that serves the
 * portal on a bus of its own, and checks what each kind of portal answer turns into. The answers
 * are set per case through setScreenshot and setBindAnswer. initTestCase starts the session and
 * draws the desktop and window pictures, which the data functions then write as PNG files into the
 * temporary folder. grab() runs one grab and reduces its outcome to a word and a list of failure
 * messages. The hotkey tests parse key sequences with vGlobalHotKey, claim them, and read back the
 * session's bindings, its recorded portal calls and its session tokens.
 */
#include "vGlobalHotKey.h"
#include "vPortalHotKeys.h"
#include "vPortalScreenGrabber.h"
#include "vTestData.h"
#include "vWaylandSession.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The portal back ends against the stand-in portal on a bus of the test's
// own: what each kind of answer, or the lack of one, turns into.
class PortalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void screenshotAnswers_data();
    void screenshotAnswers();
    void portalLeavingTheBusFailsTheGrab();
    void noScreenshotPortal();

    void triggers_data();
    void triggers();
    void hotKeysAreBoundOnceAndActivated();
    void releasedHotKeyIsBoundAnew();
    void noShortcutsPortalIsSaidOnce();
    void bindingAnswers_data();
    void bindingAnswers();
    void sessionTokenIsTheSameAtEveryStart();

private:
    // What a grab handed on: "screen", "whole" (the picture as it is),
    // "null"; and the failure messages it emitted.
    QString grab(vPortalScreenGrabber& grabber, QStringList* messages);
    QString fileUri(const QString& name, const QByteArray& bytes);

    // Shared by every test; tests that need a portal lacking an interface start a second session
    // of their own.
    WaylandSession session;
    QTemporaryDir files;
    // Filled in initTestCase, which runs before any _data function, so the data functions can
    // already encode both pictures.
    QImage desktop;
    QImage window;
};

void PortalTest::initTestCase()
{
    QVERIFY(session.start({"Screenshot", "GlobalShortcuts"}, false));
    // The desktop's shape, in four colours so that a wrong cut shows.
    desktop = QImage(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    desktop.fill(Qt::white);
    QPainter painter(&desktop);
    // Red top-left quarter, blue bottom-right quarter, white elsewhere: a crop, flip or shift no
    // longer equals the desktop. On a 1920x1080 screen red covers x 0..959 and y 0..539.
    painter.fillRect(0, 0, desktop.width() / 2, desktop.height() / 2, Qt::red);
    painter.fillRect(desktop.width() / 2, desktop.height() / 2, desktop.width() / 2, desktop.height() / 2, Qt::blue);
    painter.end();
    // A different size and colour from the desktop, so grab() tells "whole" apart from "screen".
    window = QImage(300, 200, QImage::Format_RGB32);
    window.fill(Qt::green);
}

void PortalTest::cleanup()
{
    // Puts back code 0 with bound -1, the "all bound" answer, so a bindingAnswers row does not
    // carry over into the next test.
    session.setBindAnswer(0, -1);
}

QString PortalTest::fileUri(const QString& name, const QByteArray& bytes)
{
    QFile file(files.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // FullyEncoded percent-encodes spaces, '#', '%', '?', brackets and non-ASCII letters, so the
    // odd-name row only passes if the grabber turns the URI back into the real path.
    return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
}

QString PortalTest::grab(vPortalScreenGrabber& grabber, QStringList* messages)
{
    // Records every failed signal for the whole grab, including any that arrive after the
    // callback.
    QSignalSpy failures(&grabber, &vScreenGrabber::failed);
    int calls = 0;
    QPixmap pixels;
    QObject context;
    grabber.grab(&context, [&](const vScreenGrabber::Pixels& result) {
        ++calls;
        // A null Pixels means no picture. Otherwise it is called with the primary screen to get
        // the pixmap.
        if (result)
            pixels = result(QGuiApplication::primaryScreen());
    });
    // Polls every 50 ms for up to 20000 ms and does not fail on timeout, so a grab that never
    // calls back is reported as "handed on 0 times".
    QTRY_LOOP_IMPL(calls > 0, 20000, 50);
    // Handed on once only, whatever else arrives.
    QCoreApplication::processEvents();
    if (calls != 1)
        return "handed on " + QString::number(calls) + " times";
    for (const QList<QVariant>& failure : failures)
        messages->append(failure.value(0).toString());
    const QImage image = pixels.toImage().convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return "null";
    // Exact equality: any picture that is neither the desktop nor the window gives "other", which
    // no row expects.
    return image == desktop ? "screen" : image == window ? "whole" : "other";
}

void PortalTest::screenshotAnswers_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message");

    const QByteArray png = vTestData::pngOf(desktop);
    const QByteArray windowPng = vTestData::pngOf(window);
    // The same file serves every row that only varies the code, so only code 0 rows must turn it
    // into a picture.
    const QString picture = fileUri("desktop.png", png);
    QTest::newRow("the desktop") << "answer" << 0u << picture << "screen" << "";
    QTest::newRow("a picked window") << "answer" << 0u << fileUri("window.png", windowPng) << "whole" << "";
    QTest::newRow("odd characters in the name")
        << "answer" << 0u << fileUri("a b#c%20d?ü [1].png", png) << "screen" << "";
    // The name ends in .jpg but the bytes are PNG; the row expects the picture, so the content
    // decides, not the name.
    QTest::newRow("picture that is no PNG by name") << "answer" << 0u << fileUri("shot.jpg", png) << "screen" << "";
    // Code 1 yields no picture and no message; code 2 and unknown codes yield no picture plus one
    // message.
    QTest::newRow("cancelled") << "answer" << 1u << picture << "null" << "";
    QTest::newRow("ended otherwise") << "answer" << 2u << picture << "null" << "did not take the screenshot";
    QTest::newRow("unknown code") << "answer" << 7u << picture << "null" << "unknown code 7";
    QTest::newRow("no uri") << "answer" << 0u << "" << "null" << "it named no file";
    // Never written, and plain toString is enough for a name without odd characters.
    QTest::newRow("missing file") << "answer" << 0u << QUrl::fromLocalFile(files.filePath("gone.png")).toString()
                                  << "null" << "could not be read";
    QTest::newRow("not a picture") << "answer" << 0u << fileUri("text.png", "just text\n") << "null"
                                   << "could not be read";
    QTest::newRow("not a file") << "answer" << 0u << "https://example.org/shot.png" << "null"
                                << "could not be read: https://example.org/shot.png";
    // The reason is said once, not "did not answer: it did not answer".
    QTest::newRow("never answers") << "silent" << 0u << "" << "null"
                                   << "Screenshot interface, and the request to it failed: it did not answer in time";
}

void PortalTest::screenshotAnswers()
{
    QFETCH(QString, behaviour);
    QFETCH(uint, code);
    QFETCH(QString, uri);
    QFETCH(QString, expected);
    QFETCH(QString, message);
    session.setScreenshot(behaviour, code, uri);
    vPortalScreenGrabber grabber(QDBusConnection::connectToBus(session.busAddress(), "grabber"));
    // Keeps the "never answers" row far below grab()'s 20000 ms wait.
    grabber.setTimeout(1500);

    QStringList messages;
    QCOMPARE(grab(grabber, &messages), expected);
    // An empty expected message means no failure at all; otherwise exactly one failure that
    // contains the text.
    if (message.isEmpty()) {
        QCOMPARE(messages, QStringList());
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(message), qPrintable(messages.first()));
    }
}

void PortalTest::portalLeavingTheBusFailsTheGrab()
{
    // "vanish" makes the portal leave the bus while the request is pending.
    session.setScreenshot("vanish");
    vPortalScreenGrabber grabber(QDBusConnection::connectToBus(session.busAddress(), "grabber"));
    QStringList messages;
    QCOMPARE(grab(grabber, &messages), QString("null"));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains("left the session bus"), qPrintable(messages.first()));
    // Starts the portal again so that later tests sharing the session find it on the bus.
    QVERIFY(session.startPortal());
}

void PortalTest::noScreenshotPortal()
{
    WaylandSession shortcutsOnly;
    QVERIFY(shortcutsOnly.start({"GlobalShortcuts"}, false));
    // A session without the Screenshot interface: the single message must start with the exact
    // sentence.
    vPortalScreenGrabber grabber(QDBusConnection::connectToBus(shortcutsOnly.busAddress(), "no-screenshot"));
    QStringList messages;
    QCOMPARE(grab(grabber, &messages), QString("null"));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("Screen grabs in a Wayland session need the desktop portal"),
             qPrintable(messages.first()));
}

void PortalTest::triggers_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("trigger");

    // Modifiers come out upper-case in CTRL, ALT, SHIFT order whatever the input order, Meta
    // becomes LOGO, letters are lower-case and PgUp becomes Prior; a sequence without a key gives
    // an empty trigger.
    QTest::newRow("Alt+A") << "Alt+A" << "ALT+a";
    QTest::newRow("Ctrl+Shift+Alt+S") << "Ctrl+Shift+Alt+S" << "CTRL+ALT+SHIFT+s";
    QTest::newRow("Meta+F5") << "Meta+F5" << "LOGO+F5";
    QTest::newRow("Ctrl+PgUp") << "Ctrl+PgUp" << "CTRL+Prior";
    QTest::newRow("Alt+7") << "Alt+7" << "ALT+7";
    QTest::newRow("no key") << "Ctrl+" << "";
}

void PortalTest::triggers()
{
    QFETCH(QString, sequence);
    QFETCH(QString, trigger);
    uint virtualKey = 0;
    uint modifiers = 0;
    // Writes the key code and the modifier mask through the two pointers; triggerOf builds the
    // portal's string from them.
    vGlobalHotKey::parseKeySequence(sequence, &virtualKey, &modifiers);
    QCOMPARE(vPortalHotKeys::triggerOf(virtualKey, modifiers), trigger);
}

void PortalTest::hotKeysAreBoundOnceAndActivated()
{
    vPortalHotKeys hotKeys(QDBusConnection::connectToBus(session.busAddress(), "hotkeys"));
    QSignalSpy pressed(&hotKeys, &vHotKeyPortal::pressed);
    const QStringList sequences = {"Alt+A", "Ctrl+Shift+S", "Alt+B"};
    for (const QString& sequence : sequences) {
        uint virtualKey = 0;
        uint modifiers = 0;
        vGlobalHotKey::parseKeySequence(sequence, &virtualKey, &modifiers);
        QVERIFY(hotKeys.claim(virtualKey, modifiers, "does " + sequence));
    }
    // A claim with key code 0 is refused.
    QVERIFY(!hotKeys.claim(0, 1, "nothing"));
    // Each binding reads id, trigger and description separated by tabs; the id equals the trigger.
    const QStringList expected = {"ALT+a\tALT+a\tdoes Alt+A", "CTRL+SHIFT+s\tCTRL+SHIFT+s\tdoes Ctrl+Shift+S",
                                  "ALT+b\tALT+b\tdoes Alt+B"};
    QTRY_COMPARE(session.bindings(), expected);
    // Three claims, but one BindShortcuts call: the claims go to the portal together.
    QCOMPARE(session.portalCalls().count("GlobalShortcuts.BindShortcuts"), 1);

    session.activate("CTRL+SHIFT+s");
    QTRY_COMPARE(pressed.size(), 1);
    // pressed carries the hotKeyCode of the claimed sequence, not the portal's id.
    QCOMPARE(pressed.first().value(0).toUInt(), vGlobalHotKey::hotKeyCode("Ctrl+Shift+S"));
    // An id the program never asked for is nobody's key.
    session.activate("CTRL+q");
    session.activate("ALT+b");
    // Reaching only 2, with Alt+B last, shows that the unclaimed CTRL+q emitted nothing.
    QTRY_COMPARE(pressed.size(), 2);
    QCOMPARE(pressed.last().value(0).toUInt(), vGlobalHotKey::hotKeyCode("Alt+B"));
}

void PortalTest::releasedHotKeyIsBoundAnew()
{
    vPortalHotKeys hotKeys(QDBusConnection::connectToBus(session.busAddress(), "rebind"));
    // Mask 1 binds as ALT, as the expected bindings show.
    QVERIFY(hotKeys.claim(0x41, 1, "A"));
    QVERIFY(hotKeys.claim(0x42, 1, "B"));
    QTRY_COMPARE(session.bindings(), QStringList({"ALT+a\tALT+a\tA", "ALT+b\tALT+b\tB"}));
    QVERIFY(hotKeys.release(0x41, 1));
    // A second release of the same key finds nothing to release.
    QVERIFY(!hotKeys.release(0x41, 1));
    QTRY_COMPARE(session.bindings(), QStringList({"ALT+b\tALT+b\tB"}));
    // The remaining key is bound again in a new session, and the old session is closed.
    QVERIFY(session.portalCalls().contains("Session.Close"));
}

void PortalTest::noShortcutsPortalIsSaidOnce()
{
    WaylandSession screenshotOnly;
    QVERIFY(screenshotOnly.start({"Screenshot"}, false));
    vPortalHotKeys hotKeys(QDBusConnection::connectToBus(screenshotOnly.busAddress(), "no-shortcuts"));
    QSignalSpy unavailable(&hotKeys, &vHotKeyPortal::unavailable);
    // The claim succeeds even though the portal is missing; unavailable arrives later.
    QVERIFY(hotKeys.claim(0x41, 1, "A"));
    QTRY_COMPARE(unavailable.size(), 1);
    // A later claim asks again, and is not told twice.
    QVERIFY(hotKeys.claim(0x42, 1, "B"));
    // Two CreateSession calls prove the second claim asked the portal again.
    QTRY_COMPARE(screenshotOnly.portalCalls().count("GlobalShortcuts.CreateSession"), 2);
    // One more event pass before checking that no second unavailable was emitted.
    QCoreApplication::processEvents();
    QCOMPARE(unavailable.size(), 1);
}

// Three shortcuts asked for; what the portal says it bound decides whether
// the user hears that the desktop hands out no hotkeys.
void PortalTest::bindingAnswers_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QString>("told");

    // bound -1 reports every shortcut as bound and -2 sends no list, which counts as 0; code 1 is
    // a refusal by the user and is not reported.
    QTest::newRow("all bound") << 0u << -1 << "";
    QTest::newRow("success naming none") << 0u << 0 << "it bound 0 of the 3 shortcuts asked for";
    QTest::newRow("success naming some") << 0u << 2 << "it bound 2 of the 3 shortcuts asked for";
    QTest::newRow("success without a list") << 0u << -2 << "it bound 0 of the 3 shortcuts asked for";
    QTest::newRow("declined by the user") << 1u << 0 << "";
    QTest::newRow("failed") << 2u << -1 << "it did not bind the shortcuts (answer 2)";
}

void PortalTest::bindingAnswers()
{
    QFETCH(uint, code);
    QFETCH(int, bound);
    QFETCH(QString, told);
    session.setBindAnswer(code, bound);
    vPortalHotKeys hotKeys(QDBusConnection::connectToBus(session.busAddress(), "answers"));
    QSignalSpy unavailable(&hotKeys, &vHotKeyPortal::unavailable);
    for (uint key : {0x41u, 0x42u, 0x43u})
        QVERIFY(hotKeys.claim(key, 1, "key"));
    // The session records all three bindings whatever answer it gives.
    QTRY_COMPARE(session.bindings().size(), 3);
    if (told.isEmpty()) {
        // The answer goes out with the binding; give it time to arrive.
        QTest::qWait(500);
        QCOMPARE(unavailable.size(), 0);
    } else {
        QTRY_COMPARE(unavailable.size(), 1);
        QCOMPARE(unavailable.first().value(0).toString(), told);
    }
}

void PortalTest::sessionTokenIsTheSameAtEveryStart()
{
    // Tokens pile up over the whole test case, so only those added from here on are compared.
    const int before = session.sessionTokens().size();
    for (int start = 1; start <= 2; ++start) {
        // Each start uses a new connection name and a new vPortalHotKeys, which is destroyed at
        // the end of its iteration.
        vPortalHotKeys hotKeys(QDBusConnection::connectToBus(session.busAddress(), "start " + QString::number(start)));
        QVERIFY(hotKeys.claim(0x41, 1, "A"));
        QTRY_COMPARE(session.sessionTokens().size(), before + start);
    }
    const QStringList tokens = session.sessionTokens().mid(before);
    // Both starts must have sent the same session token.
    QCOMPARE(tokens.first(), tokens.last());
}

QTEST_MAIN(PortalTest)
#include "tst_portal.moc"
