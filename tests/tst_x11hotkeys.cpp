#include "vGlobalHotKey.h"
#include "vHotKeyGrabber.h"
#include "vXdo.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QSignalSpy>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace {

const uint altA = 0x41u << 16 | 1;
const uint altB = 0x42u << 16 | 1;

// A second connection to the X server, which the server treats as another
// program: it competes for key grabs like any other client.
class OtherClient
{
public:
    OtherClient()
        : connection(xcb_connect(nullptr, nullptr))
        , keysyms(xcb_key_symbols_alloc(connection))
        , root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
    {
    }

    ~OtherClient()
    {
        xcb_key_symbols_free(keysyms);
        xcb_disconnect(connection);
    }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const
    {
        xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(keysyms, keysym);
        const xcb_keycode_t first = keycodes ? keycodes[0] : 0;
        std::free(keycodes);
        return first;
    }

    // True when the server lets this client have the key with the modifiers.
    bool grab(xcb_keysym_t keysym, quint16 modifiers)
    {
        const xcb_void_cookie_t request = xcb_grab_key_checked(connection, 1, root, modifiers,
            keycodeOf(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, request);
        const bool granted = !error;
        std::free(error);
        return granted;
    }

    // The modifier bit NumLock is bound to.
    quint16 numLockMask() const
    {
        const xcb_keycode_t numLock = keycodeOf(XK_Num_Lock);
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        quint16 mask = 0;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
        for (int i = 0; i < 8 * reply->keycodes_per_modifier; ++i) {
            if (numLock && keycodes[i] == numLock)
                mask = quint16(1 << (i / reply->keycodes_per_modifier));
        }
        std::free(reply);
        return mask;
    }

    // The keyboard's modifier state, locks included.
    quint16 modifierState() const
    {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        const quint16 state = reply ? reply->mask & 0xFF : 0;
        std::free(reply);
        return state;
    }

    bool autoRepeat() const
    {
        xcb_get_keyboard_control_reply_t* reply =
            xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
        const bool on = reply && reply->global_auto_repeat;
        std::free(reply);
        return on;
    }

    void setAutoRepeat(bool on)
    {
        const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
        xcb_change_keyboard_control(connection, XCB_KB_AUTO_REPEAT_MODE, &mode);
        xcb_flush(connection);
    }

private:
    xcb_connection_t* connection;
    xcb_key_symbols_t* keysyms;
    xcb_window_t root;
};

// Counts the raw key events of one keycode that reach this process.
class KeyEventCounter : public QAbstractNativeEventFilter
{
public:
    explicit KeyEventCounter(xcb_keycode_t keycode) : keycode(keycode)
    {
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }
    ~KeyEventCounter() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray&, void* message, long*) override
    {
        const auto* event = static_cast<xcb_key_press_event_t*>(message);
        const uint8_t type = event->response_type & 0x7F;
        if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && event->detail == keycode)
            ++(type == XCB_KEY_PRESS ? presses : releases);
        return false;
    }

    int presses = 0;
    int releases = 0;

private:
    xcb_keycode_t keycode;
};

// Counts the notifications of a new keymap that reach this process; once
// one is counted, the grabber has seen it too.
class KeymapChangeCounter : public QAbstractNativeEventFilter
{
public:
    KeymapChangeCounter()
    {
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(QX11Info::display(), &opcode, &eventBase, &error, &major, &minor);
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }
    ~KeymapChangeCounter() override { QAbstractEventDispatcher::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray&, void* message, long*) override
    {
        const auto* event = static_cast<const quint8*>(message);
        if (event[0] == eventBase && event[1] == XkbNewKeyboardNotify)
            ++changes;
        return false;
    }

    int changes = 0;

private:
    int eventBase = -1;
};

bool pressKeys(const QString& combination)
{
    // No --clearmodifiers here: xdotool would switch CapsLock off for the press.
    return Xdo::run({"key", combination});
}

// A key event as the server sends it, for feeding the grabber directly.
xcb_key_press_event_t keyEvent(uint8_t type, xcb_keycode_t keycode, quint16 state, uint32_t time)
{
    xcb_key_press_event_t event = {};
    event.response_type = type;
    event.detail = keycode;
    event.state = state;
    event.time = time;
    event.root = QX11Info::appRootWindow();
    event.event = event.root;
    event.same_screen = 1;
    return event;
}

} // namespace

// System-wide hotkeys on the real X server: grabs, delivery of real key
// presses, the locks, auto-repeat and competition with another client.
class X11HotKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pressesAreDelivered_data();
    void pressesAreDelivered();
    void keyPositionCountsNotTheActiveLayout_data();
    void keyPositionCountsNotTheActiveLayout();
    void grabsFollowALayoutChange();
    void holdingAKeySignalsOnce();
    void repeatsAreDropped_data();
    void repeatsAreDropped();
    void combinationHeldByAnotherClientFails_data();
    void combinationHeldByAnotherClientFails();
    void ungrabReleasesTheCombination();
    void unknownKeysAreRefused_data();
    void unknownKeysAreRefused();

private:
    bool setLock(quint16 mask, bool on);
    bool registerKeys(const QStringList& sequences);

    OtherClient other;
    QStringList registered;
    quint16 numLock = 0;
};

void X11HotKeysTest::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        QSKIP("global hotkeys need an X11 display");
    numLock = other.numLockMask();
    QVERIFY2(numLock > XCB_MOD_MASK_CONTROL, "NumLock is bound to no modifier");
    QVERIFY(Xdo::setLayouts("us", 0));
}

void X11HotKeysTest::init()
{
    QCOMPARE(other.modifierState(), quint16(0));
}

void X11HotKeysTest::cleanup()
{
    for (const QString& sequence : registered)
        vGlobalHotKey::instance()->registerHotKey(sequence, false);
    registered.clear();
    QVERIFY(setLock(XCB_MOD_MASK_LOCK, false));
    QVERIFY(setLock(numLock, false));
    QVERIFY(Xdo::setLayouts("us", 0));
}

bool X11HotKeysTest::setLock(quint16 mask, bool on)
{
    if (bool(other.modifierState() & mask) == on)
        return true;
    if (!pressKeys(mask == XCB_MOD_MASK_LOCK ? "Caps_Lock" : "Num_Lock"))
        return false;
    return QTest::qWaitFor([&] { return bool(other.modifierState() & mask) == on; }, 5000);
}

bool X11HotKeysTest::registerKeys(const QStringList& sequences)
{
    for (const QString& sequence : sequences) {
        if (!vGlobalHotKey::instance()->registerHotKey(sequence, true)) {
            qWarning("%s was refused", qPrintable(sequence));
            return false;
        }
        registered.append(sequence);
    }
    return true;
}

void X11HotKeysTest::pressesAreDelivered_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<uint>("code");
    QTest::addColumn<bool>("capsLock");
    QTest::addColumn<bool>("numLock");
    // Pressed first; must not count as the combination.
    QTest::addColumn<QString>("decoy");

    QTest::newRow("Alt+A") << "Alt+A" << "alt+a" << altA << false << false << "alt+shift+a";
    QTest::newRow("Ctrl+Shift+F") << "Ctrl+Shift+F" << "ctrl+shift+f" << (0x46u << 16 | 6) << false << false
                                  << "ctrl+f";
    QTest::newRow("Ctrl+Shift+Alt+S") << "Ctrl+Shift+Alt+S" << "ctrl+shift+alt+s" << (0x53u << 16 | 7) << false
                                      << false << "ctrl+shift+s";
    QTest::newRow("Win+E") << "Meta+E" << "super+e" << (0x45u << 16 | 8) << false << false << "alt+e";
    QTest::newRow("bare F5") << "F5" << "F5" << (0x74u << 16) << false << false << "shift+F5";
    QTest::newRow("Alt+A, CapsLock on") << "Alt+A" << "alt+a" << altA << true << false << "alt+z";
    QTest::newRow("Alt+A, NumLock on") << "Alt+A" << "alt+a" << altA << false << true << "alt+z";
    QTest::newRow("Alt+A, both locks on") << "Alt+A" << "alt+a" << altA << true << true << "alt+z";
    QTest::newRow("Ctrl+Shift+F, both locks on") << "Ctrl+Shift+F" << "ctrl+shift+f" << (0x46u << 16 | 6) << true
                                                 << true << "ctrl+alt+f";
}

void X11HotKeysTest::pressesAreDelivered()
{
    QFETCH(QString, sequence);
    QFETCH(QString, keys);
    QFETCH(uint, code);
    QFETCH(bool, capsLock);
    QFETCH(bool, numLock);
    QFETCH(QString, decoy);

    // Alt+A and Ctrl+Shift+F share a Windows registration id; both are held at once.
    QVERIFY(registerKeys({sequence, sequence == "Alt+A" ? "Ctrl+Shift+F" : "Alt+A"}));
    QVERIFY(setLock(XCB_MOD_MASK_LOCK, capsLock));
    QVERIFY(setLock(this->numLock, numLock));
    QSignalSpy pressed(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeyPressed);

    QVERIFY(pressKeys(decoy));
    QVERIFY(pressKeys(keys));
    QVERIFY(pressed.wait(10000));
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(pressed.first().first().toUInt(), code);
    // The locks were really on during the press.
    QCOMPARE(bool(other.modifierState() & XCB_MOD_MASK_LOCK), capsLock);
    QCOMPARE(bool(other.modifierState() & this->numLock), numLock);
}

void X11HotKeysTest::keyPositionCountsNotTheActiveLayout_data()
{
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("activeGroup");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<uint>("code");

    // The Russian letter on the B key.
    QTest::newRow("us,ru with ru active") << "us,ru" << 1 << "Alt+B" << "alt+Cyrillic_i" << altB;
    QTest::newRow("ru,us with ru active") << "ru,us" << 0 << "Alt+B" << "alt+Cyrillic_i" << altB;
    // No Latin letters anywhere: the keys count as the US keys in their places.
    QTest::newRow("ru alone") << "ru" << 0 << "Alt+B" << "alt+Cyrillic_i" << altB;
    QTest::newRow("ru alone, Alt+A") << "ru" << 0 << "Alt+A" << "alt+Cyrillic_ef" << altA;
    QTest::newRow("gr alone") << "gr" << 0 << "Alt+S" << "alt+Greek_sigma" << (0x53u << 16 | 1);
    QTest::newRow("il alone") << "il" << 0 << "Ctrl+Shift+W" << "ctrl+shift+apostrophe" << (0x57u << 16 | 6);
    // German keyboards have Z where US ones have Y.
    QTest::newRow("de") << "de" << 0 << "Alt+Z" << "alt+z" << (0x5Au << 16 | 1);
}

void X11HotKeysTest::keyPositionCountsNotTheActiveLayout()
{
    QFETCH(QString, layouts);
    QFETCH(int, activeGroup);
    QFETCH(QString, sequence);
    QFETCH(QString, keys);
    QFETCH(uint, code);

    QVERIFY(Xdo::setLayouts(layouts, activeGroup));
    QVERIFY(registerKeys({sequence}));
    QSignalSpy pressed(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeyPressed);
    QVERIFY(pressKeys(keys));
    QVERIFY(pressed.wait(10000));
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(pressed.first().first().toUInt(), code);
}

void X11HotKeysTest::grabsFollowALayoutChange()
{
    QVERIFY(registerKeys({"Alt+Y", "Alt+Z"}));
    KeymapChangeCounter keymapChanges;
    // Y and Z swap keys.
    QVERIFY(Xdo::setLayouts("de", 0));
    QTRY_VERIFY(keymapChanges.changes > 0);
    QSignalSpy pressed(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeyPressed);

    QVERIFY(pressKeys("alt+z"));
    QVERIFY(pressKeys("alt+y"));
    QTRY_COMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).first().toUInt(), 0x5Au << 16 | 1);
    QCOMPARE(pressed.at(1).first().toUInt(), 0x59u << 16 | 1);

    // Let go, a combination frees the key it sits on now.
    QVERIFY(vGlobalHotKey::instance()->registerHotKey("Alt+Y", false));
    registered.removeAll("Alt+Y");
    OtherClient newcomer;
    QVERIFY(newcomer.grab(XK_y, XCB_MOD_MASK_1));
    QVERIFY(!newcomer.grab(XK_z, XCB_MOD_MASK_1));
}

void X11HotKeysTest::holdingAKeySignalsOnce()
{
    const bool autoRepeat = other.autoRepeat();
    if (!autoRepeat)
        other.setAutoRepeat(true);
    QVERIFY(registerKeys({"Alt+S", "Alt+A"}));
    KeyEventCounter sKey(other.keycodeOf(XK_s));
    QSignalSpy pressed(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeyPressed);

    QVERIFY(Xdo::run({"keydown", "alt+s"}));
    // X repeats the held key until a handful of repeats have come through;
    // the keys go up whatever happened, so no later test finds them down.
    const bool repeated = QTest::qWaitFor([&] { return sKey.presses >= 4; }, 10000);
    QVERIFY(Xdo::run({"keyup", "alt+s"}));
    if (!autoRepeat)
        other.setAutoRepeat(false);
    QVERIFY(repeated);
    // Once Alt+A arrives, every event of the hold has been seen.
    QVERIFY(pressKeys("alt+a"));
    QTRY_VERIFY_WITH_TIMEOUT(!pressed.isEmpty() && pressed.last().first().toUInt() == altA, 10000);

    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.first().first().toUInt(), 0x53u << 16 | 1);
    QVERIFY(sKey.releases >= 1);

    // Pressed again after the release, it counts again.
    QVERIFY(pressKeys("alt+s"));
    QTRY_COMPARE(pressed.size(), 3);
    QCOMPARE(pressed.last().first().toUInt(), 0x53u << 16 | 1);
}

void X11HotKeysTest::repeatsAreDropped_data()
{
    // Events of the B key with Alt held: P = press, R = release, S = a press
    // sent by another client; the number is the server time. Every press is
    // marked + when it must be reported and - when it must not.
    QTest::addColumn<QString>("events");

    QTest::newRow("repeat as another press of a held key") << "P100+ P600- P640- P680- R700 P900+ R950";
    QTest::newRow("repeat as release and press at one time")
        << "P100+ R600 P600- R640 P640- R680 P680- R700 P900+ R950";
    QTest::newRow("quick press after a release") << "P100+ R150 P151+ R170 P171+ R200";
    QTest::newRow("sent events are not presses of the keyboard") << "S100- P120+ R150 S160- R170";
}

void X11HotKeysTest::repeatsAreDropped()
{
    QFETCH(QString, events);

    QVERIFY(registerKeys({"Alt+B"}));
    const xcb_keycode_t bKey = other.keycodeOf(XK_b);
    for (const QString& step : events.split(' ')) {
        const QChar kind = step.at(0);
        const uint32_t time = step.mid(1).remove('+').remove('-').toUInt();
        const uint8_t type = kind == 'R' ? XCB_KEY_RELEASE : kind == 'S' ? XCB_KEY_PRESS | 0x80 : XCB_KEY_PRESS;
        xcb_key_press_event_t event = keyEvent(type, bKey, XCB_MOD_MASK_1, time);
        uint code = 0;
        const bool reported = vHotKeyGrabber::pressedHotKey("xcb_generic_event_t", &event, &code);
        QVERIFY2(reported == step.endsWith('+'), qPrintable(step));
        if (reported)
            QCOMPARE(code, altB);
    }
}

void X11HotKeysTest::combinationHeldByAnotherClientFails_data()
{
    QTest::addColumn<bool>("capsLock");
    QTest::addColumn<bool>("numLock");

    QTest::newRow("plain") << false << false;
    QTest::newRow("only with CapsLock") << true << false;
    QTest::newRow("only with NumLock and CapsLock") << true << true;
}

void X11HotKeysTest::combinationHeldByAnotherClientFails()
{
    QFETCH(bool, capsLock);
    QFETCH(bool, numLock);

    OtherClient holder;
    const quint16 heldLocks = (capsLock ? XCB_MOD_MASK_LOCK : 0) | (numLock ? this->numLock : 0);
    QVERIFY(holder.grab(XK_e, XCB_MOD_MASK_1 | heldLocks));
    QVERIFY(!vGlobalHotKey::instance()->registerHotKey("Alt+E", true));

    // Nothing of Alt+E stayed with this process: the holder gets every variant.
    const QVector<quint16> lockVariants{0, XCB_MOD_MASK_LOCK, this->numLock, quint16(XCB_MOD_MASK_LOCK | this->numLock)};
    for (const quint16 locks : lockVariants)
        QVERIFY2(holder.grab(XK_e, XCB_MOD_MASK_1 | locks), qPrintable(QString::number(locks)));

    // The other combinations still register and work.
    QVERIFY(registerKeys({"Alt+B"}));
    QSignalSpy pressed(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeyPressed);
    QVERIFY(pressKeys("alt+e"));
    QVERIFY(pressKeys("alt+b"));
    QVERIFY(pressed.wait(10000));
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(pressed.first().first().toUInt(), altB);
}

void X11HotKeysTest::ungrabReleasesTheCombination()
{
    QVERIFY(vGlobalHotKey::instance()->registerHotKey("Alt+V", true));
    // Registering again keeps the one grab.
    QVERIFY(vGlobalHotKey::instance()->registerHotKey("Alt+V", true));
    QVERIFY(!other.grab(XK_v, XCB_MOD_MASK_1));
    QVERIFY(!other.grab(XK_v, XCB_MOD_MASK_1 | numLock));

    QVERIFY(vGlobalHotKey::instance()->registerHotKey("Alt+V", false));
    QVERIFY(other.grab(XK_v, XCB_MOD_MASK_1));
    QVERIFY(other.grab(XK_v, XCB_MOD_MASK_1 | numLock | XCB_MOD_MASK_LOCK));
    QVERIFY(!vGlobalHotKey::instance()->registerHotKey("Alt+V", false));
    // Now the other client holds it.
    QVERIFY(!vGlobalHotKey::instance()->registerHotKey("Alt+V", true));
}

void X11HotKeysTest::unknownKeysAreRefused_data()
{
    QTest::addColumn<QString>("sequence");

    QTest::newRow("no virtual key") << "Ctrl+.";
    QTest::newRow("empty") << "";
    // A code of the table that no key of this keyboard produces.
    QTest::newRow("keypad separator") << "Ctrl+,";
}

void X11HotKeysTest::unknownKeysAreRefused()
{
    QFETCH(QString, sequence);
    QVERIFY(!vGlobalHotKey::instance()->registerHotKey(sequence, true));
    QVERIFY(!vGlobalHotKey::instance()->registerHotKey(sequence, false));
}

QTEST_MAIN(X11HotKeysTest)
#include "tst_x11hotkeys.moc"
