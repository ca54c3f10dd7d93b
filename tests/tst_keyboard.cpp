/*
 * Checks vKeyboard::virtualKey against real key presses made on the X server and against events
 * built in the program. KeyWindow records the text, native scan code and computed virtual key of
 * each press other than a bare modifier. realKeys sets the layouts and active group through Xdo,
 * focuses the window, types one key combination and expects exactly one recorded press. cleanup
 * sets the us layout with group 0 after each row, so a Russian layout does not carry over into the
 * next row. eventsWithoutAKeycode builds QKeyEvents with scan code 0 to cover the paths that use
 * only the Qt key or the keysym.
 */
#include "vKeyboard.h"
#include "vXdo.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <X11/keysym.h>

namespace {

// A window that notes what the last non-modifier key press gave.
class KeyWindow : public QWidget
{
public:
    struct Press
    {
        QString text;
        quint32 keycode = 0;
        unsigned int virtualKey = 0;
    };

    // The test clears this before each combination, and a combination must add exactly one entry.
    QVector<Press> presses;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Bare modifier presses are dropped, so shift+b records one entry, the b, with shift
        // already applied to its text.
        switch (event->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return;
        default:
            presses.append({event->text(), event->nativeScanCode(), vKeyboard::virtualKey(event)});
        }
    }
};

} // namespace

// Keys matched by position: real key presses on the X server, read whatever
// the modifiers and whichever keyboard layout is active.
class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void realKeys_data();
    void realKeys();
    void eventsWithoutAKeycode_data();
    void eventsWithoutAKeycode();

private:
    KeyWindow* window = nullptr;
};

void KeyboardTest::initTestCase()
{
    window = new KeyWindow;
    window->resize(200, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void KeyboardTest::cleanup()
{
    // Runs after every row, including failed ones, so each row starts from the us layout.
    QVERIFY(Xdo::setLayouts("us", 0));
}

void KeyboardTest::cleanupTestCase()
{
    delete window;
}

void KeyboardTest::realKeys_data()
{
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("activeGroup");
    QTest::addColumn<QString>("keys");
    // What the key typed, to show the modifiers and the layout took effect.
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("virtualKey");

    const QString cyrillicI = QString(QChar(0x0438));
    const QString cyrillicCapitalI = QString(QChar(0x0418));

    // The same virtual key is expected for b, B, ctrl+b and, on the ru layout, Cyrillic_i, which
    // shows the value follows the key's position and not the character it types.
    QTest::newRow("b") << "us" << 0 << "b" << "b" << 0x42u;
    QTest::newRow("shift+b") << "us" << 0 << "shift+b" << "B" << 0x42u;
    // Control turns the text into "\x02" while the virtual key stays the same.
    QTest::newRow("ctrl+b") << "us" << 0 << "ctrl+b" << "\x02" << 0x42u;
    QTest::newRow("ctrl+shift+b") << "us" << 0 << "ctrl+shift+b" << "\x02" << 0x42u;
    QTest::newRow("shift+1 is the 1 key") << "us" << 0 << "shift+1" << "!" << 0x31u;
    QTest::newRow("z") << "us" << 0 << "z" << "z" << 0x5Au;
    // F5 types nothing, so empty text is expected.
    QTest::newRow("F5") << "us" << 0 << "F5" << "" << 0x74u;
    QTest::newRow("Return") << "us" << 0 << "Return" << "\r" << 0x0Du;
    // The keypad Enter gives the same text and virtual key as Return.
    QTest::newRow("keypad Enter") << "us" << 0 << "KP_Enter" << "\r" << 0x0Du;
    QTest::newRow("keypad +") << "us" << 0 << "KP_Add" << "+" << 0x6Bu;
    // The main-keyboard comma maps to virtual key 0, unlike keypad +.
    QTest::newRow("main-keyboard comma has none") << "us" << 0 << "comma" << "," << 0u;
    // activeGroup indexes the layouts list: in "us,ru" group 1 is ru, and in "ru,us" group 0 is
    // ru.
    QTest::newRow("us,ru with ru active") << "us,ru" << 1 << "Cyrillic_i" << cyrillicI << 0x42u;
    QTest::newRow("us,ru with ru active, shifted") << "us,ru" << 1 << "shift+Cyrillic_I" << cyrillicCapitalI << 0x42u;
    QTest::newRow("us,ru with ru active, ctrl") << "us,ru" << 1 << "ctrl+Cyrillic_i" << "\x02" << 0x42u;
    QTest::newRow("ru,us with ru active") << "ru,us" << 0 << "Cyrillic_i" << cyrillicI << 0x42u;
    QTest::newRow("ru,us with us active") << "ru,us" << 1 << "b" << "b" << 0x42u;
}

void KeyboardTest::realKeys()
{
    QFETCH(QString, layouts);
    QFETCH(int, activeGroup);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(uint, virtualKey);

    QVERIFY(Xdo::setLayouts(layouts, activeGroup));
    // The window is activated through both Qt and Xdo, and the press list is cleared only once it
    // is active, so events from the focus change are not counted.
    window->activateWindow();
    QVERIFY(Xdo::focus(window));
    QTRY_VERIFY(window->isActiveWindow());
    window->presses.clear();

    QVERIFY(Xdo::key(keys));
    // Waits for the press to arrive; any count other than one fails.
    QTRY_COMPARE(window->presses.size(), 1);
    const KeyWindow::Press& press = window->presses.first();
    QCOMPARE(press.text, text);
    // The keycode is only required to be nonzero, because its value comes from the X server's
    // keymap.
    QVERIFY(press.keycode != 0);
    QCOMPARE(press.virtualKey, virtualKey);
}

void KeyboardTest::eventsWithoutAKeycode_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<uint>("virtualKey");

    // Made up inside the program: only the Qt key is there.
    QTest::newRow("Qt key B") << int(Qt::Key_B) << 0u << 0x42u;
    QTest::newRow("Qt key F2") << int(Qt::Key_F2) << 0u << 0x71u;
    // A platform that passes the keysym but no X keycode.
    QTest::newRow("keysym b") << int(Qt::Key_B) << uint(XK_b) << 0x42u;
    QTest::newRow("keysym B") << int(Qt::Key_B) << uint(XK_B) << 0x42u;
    // A Cyrillic keysym with no keycode gives virtual key 0.
    QTest::newRow("Cyrillic keysym") << int(0x0418) << uint(XK_Cyrillic_i) << 0u;
}

void KeyboardTest::eventsWithoutAKeycode()
{
    QFETCH(int, qtKey);
    QFETCH(uint, keysym);
    QFETCH(uint, virtualKey);

    // Scan code 0, the keysym as the native virtual key and no modifiers, so virtualKey has only
    // the Qt key and the keysym to go on.
    const QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, 0, keysym, 0);
    QCOMPARE(vKeyboard::virtualKey(&event), virtualKey);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
