/*
 * Checks how vGlobalHotKey turns key sequences and Qt keys into hotkey codes, and how vX11KeyTable
 * maps those virtual-key numbers to and from X keysyms. Data-driven rows give the expected virtual
 * key and modifier bits for each input. The last test walks every Qt key that has a virtual key
 * and requires a keysym that maps back to the same number, so the two tables stay in step.
 */
#include "vGlobalHotKey.h"
#include "linux/vX11KeyTable.h"

#include <QTest>

#include <X11/keysym.h>

// The hotkey code contract: virtual key << 16 | modifier flags, with the
// Windows virtual-key numbers, and the X keysyms read as those numbers.
class HotKeyCodesTest : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void qtKeys_data();
    void qtKeys();
    void sameRegistrationIdStillDistinctCodes();
    void keysyms_data();
    void keysyms();
    void everyVirtualKeyHasAKeysym();
};

// Modifier bits, as the rows show: Alt 1, Ctrl 2, Shift 4 and Meta 8, added together, so
// Ctrl+Shift gives 6 and Ctrl+Shift+Alt gives 7. Empty or unknown input yields 0 for both the key
// and the modifiers.
void HotKeyCodesTest::sequences_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<uint>("virtualKey");
    QTest::addColumn<uint>("modifiers");

    QTest::newRow("Alt+B") << "Alt+B" << 0x42u << 1u;
    QTest::newRow("Alt+N") << "Alt+N" << 0x4Eu << 1u;
    QTest::newRow("Alt+A") << "Alt+A" << 0x41u << 1u;
    QTest::newRow("Ctrl+Shift+S") << "Ctrl+Shift+S" << 0x53u << 6u;
    QTest::newRow("Ctrl+Shift+F") << "Ctrl+Shift+F" << 0x46u << 6u;
    QTest::newRow("Ctrl+Shift+Alt+F") << "Ctrl+Shift+Alt+F" << 0x46u << 7u;
    QTest::newRow("modifier order does not matter") << "Alt+Shift+Ctrl+F" << 0x46u << 7u;
    QTest::newRow("Meta is the Windows key") << "Meta+E" << 0x45u << 8u;
    QTest::newRow("lower-case letter") << "Alt+b" << 0x42u << 1u;
    QTest::newRow("bare letter") << "B" << 0x42u << 0u;
    QTest::newRow("digit") << "Ctrl+7" << 0x37u << 2u;
    // Function keys run on from 0x70, so F12 is 0x70+11 = 0x7B and F24 is 0x70+23 = 0x87.
    QTest::newRow("F1") << "F1" << 0x70u << 0u;
    QTest::newRow("F12") << "Shift+F12" << 0x7Bu << 4u;
    QTest::newRow("F24") << "F24" << 0x87u << 0u;
    QTest::newRow("Print") << "Print" << 0x2Au << 0u;
    QTest::newRow("PgDown") << "Ctrl+PgDown" << 0x22u << 2u;
    QTest::newRow("Space") << "Ctrl+Space" << 0x20u << 2u;
    QTest::newRow("Del") << "Ctrl+Alt+Del" << 0x2Eu << 3u;
    QTest::newRow("empty") << "" << 0u << 0u;
    QTest::newRow("not a key") << "Ctrl+Nonsense" << 0u << 0u;
}

void HotKeyCodesTest::sequences()
{
    QFETCH(QString, sequence);
    QFETCH(uint, virtualKey);
    QFETCH(uint, modifiers);

    // The start values differ from every expected result, so the comparisons prove that the parser
    // writes both outputs even for empty or invalid input.
    uint parsedKey = 0xDEAD;
    uint parsedModifiers = 0xBEEF;
    vGlobalHotKey::parseKeySequence(sequence, &parsedKey, &parsedModifiers);
    QCOMPARE(parsedKey, virtualKey);
    QCOMPARE(parsedModifiers, modifiers);
    // The code puts the key in the upper bits and the modifiers in the lower bits: Ctrl+Shift+S
    // gives 0x53 << 16 | 6 = 0x530006.
    QCOMPARE(vGlobalHotKey::hotKeyCode(sequence), virtualKey << 16 | modifiers);
}

void HotKeyCodesTest::qtKeys_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<uint>("virtualKey");

    // The *, +, - and / keys map to keypad virtual keys, and comma maps to the separator.
    QTest::newRow("keypad *") << int(Qt::Key_Asterisk) << 0x6Au;
    QTest::newRow("keypad +") << int(Qt::Key_Plus) << 0x6Bu;
    QTest::newRow("comma is the separator") << int(Qt::Key_Comma) << 0x6Cu;
    QTest::newRow("keypad -") << int(Qt::Key_Minus) << 0x6Du;
    QTest::newRow("keypad /") << int(Qt::Key_Slash) << 0x6Fu;
    QTest::newRow("0") << int(Qt::Key_0) << 0x30u;
    QTest::newRow("9") << int(Qt::Key_9) << 0x39u;
    QTest::newRow("A") << int(Qt::Key_A) << 0x41u;
    QTest::newRow("Z") << int(Qt::Key_Z) << 0x5Au;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0x1Bu;
    QTest::newRow("Backtab is Tab") << int(Qt::Key_Backtab) << 0x09u;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0x08u;
    QTest::newRow("Enter is Return") << int(Qt::Key_Enter) << 0x0Du;
    QTest::newRow("Insert") << int(Qt::Key_Insert) << 0x2Du;
    QTest::newRow("Pause") << int(Qt::Key_Pause) << 0x13u;
    QTest::newRow("Clear") << int(Qt::Key_Clear) << 0x0Cu;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0x24u;
    QTest::newRow("End") << int(Qt::Key_End) << 0x23u;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0x25u;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0x28u;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0x21u;
    QTest::newRow("F24") << int(Qt::Key_F24) << 0x87u;
    // A return of 0 means no virtual key: past F24, for period, and for a modifier pressed alone.
    QTest::newRow("F25 has none") << int(Qt::Key_F25) << 0u;
    QTest::newRow("period has none") << int(Qt::Key_Period) << 0u;
    QTest::newRow("Shift alone has none") << int(Qt::Key_Shift) << 0u;
}

void HotKeyCodesTest::qtKeys()
{
    QFETCH(int, qtKey);
    QFETCH(uint, virtualKey);
    QCOMPARE(vGlobalHotKey::toVirtualKey(qtKey), virtualKey);
}

void HotKeyCodesTest::sameRegistrationIdStillDistinctCodes()
{
    // Windows registers a hotkey under vk ^ modifiers; 0x41 ^ 1 == 0x46 ^ 6.
    uint altKey = 0, altModifiers = 0, ctrlShiftKey = 0, ctrlShiftModifiers = 0;
    vGlobalHotKey::parseKeySequence("Alt+A", &altKey, &altModifiers);
    vGlobalHotKey::parseKeySequence("Ctrl+Shift+F", &ctrlShiftKey, &ctrlShiftModifiers);
    QCOMPARE(altKey ^ altModifiers, 0x40u);
    QCOMPARE(ctrlShiftKey ^ ctrlShiftModifiers, 0x40u);
    // Packing keeps key and modifiers apart, so the codes differ: 0x410001 against 0x460006.
    QVERIFY(vGlobalHotKey::hotKeyCode("Alt+A") != vGlobalHotKey::hotKeyCode("Ctrl+Shift+F"));
}

void HotKeyCodesTest::keysyms_data()
{
    QTest::addColumn<uint>("keysym");
    QTest::addColumn<uint>("virtualKey");

    // Upper- and lower-case keysyms of a letter give the same virtual key.
    QTest::newRow("b") << uint(XK_b) << 0x42u;
    QTest::newRow("B") << uint(XK_B) << 0x42u;
    QTest::newRow("a") << uint(XK_a) << 0x41u;
    QTest::newRow("z") << uint(XK_z) << 0x5Au;
    QTest::newRow("Z") << uint(XK_Z) << 0x5Au;
    QTest::newRow("0") << uint(XK_0) << 0x30u;
    QTest::newRow("9") << uint(XK_9) << 0x39u;
    QTest::newRow("space") << uint(XK_space) << 0x20u;
    QTest::newRow("KP_Multiply") << uint(XK_KP_Multiply) << 0x6Au;
    QTest::newRow("KP_Add") << uint(XK_KP_Add) << 0x6Bu;
    QTest::newRow("KP_Separator") << uint(XK_KP_Separator) << 0x6Cu;
    QTest::newRow("KP_Subtract") << uint(XK_KP_Subtract) << 0x6Du;
    QTest::newRow("KP_Divide") << uint(XK_KP_Divide) << 0x6Fu;
    QTest::newRow("ISO_Left_Tab is Tab") << uint(XK_ISO_Left_Tab) << 0x09u;
    QTest::newRow("KP_Enter is Return") << uint(XK_KP_Enter) << 0x0Du;
    QTest::newRow("Up") << uint(XK_Up) << 0x26u;
    QTest::newRow("Next") << uint(XK_Next) << 0x22u;
    QTest::newRow("F1") << uint(XK_F1) << 0x70u;
    QTest::newRow("F24") << uint(XK_F24) << 0x87u;
    QTest::newRow("F25 has none") << uint(XK_F25) << 0u;
    QTest::newRow("Cyrillic letter has none") << uint(XK_Cyrillic_i) << 0u;
    // Main-keyboard minus and comma, and keypad digits, have no virtual key, unlike the keypad
    // operators.
    QTest::newRow("main-keyboard minus has none") << uint(XK_minus) << 0u;
    QTest::newRow("main-keyboard comma has none") << uint(XK_comma) << 0u;
    QTest::newRow("keypad digit has none") << uint(XK_KP_1) << 0u;
    QTest::newRow("Alt_L has none") << uint(XK_Alt_L) << 0u;
}

void HotKeyCodesTest::keysyms()
{
    QFETCH(uint, keysym);
    QFETCH(uint, virtualKey);
    QCOMPARE(vX11KeyTable::virtualKeyOf(keysym), virtualKey);
}

void HotKeyCodesTest::everyVirtualKeyHasAKeysym()
{
    // Every code a sequence can produce must be grabbable and readable back
    // on X: the two tables may not drift apart.
    QVector<int> qtKeys;
    // Covers the printable Latin-1 range, then the block from Escape to F35; only keys with a
    // virtual key are checked.
    for (int key = Qt::Key_Space; key <= Qt::Key_ydiaeresis; ++key)
        qtKeys.append(key);
    for (int key = Qt::Key_Escape; key <= Qt::Key_F35; ++key)
        qtKeys.append(key);
    int found = 0;
    for (const int qtKey : qtKeys) {
        const uint virtualKey = vGlobalHotKey::toVirtualKey(qtKey);
        if (!virtualKey)
            continue;
        ++found;
        const uint keysym = vX11KeyTable::keysymOf(virtualKey);
        QVERIFY2(keysym != 0, qPrintable(QString("no keysym for 0x%1").arg(virtualKey, 0, 16)));
        QCOMPARE(vX11KeyTable::virtualKeyOf(keysym), virtualKey);
    }
    // Guards against the loop passing only because toVirtualKey returned 0 for nearly every key.
    QVERIFY(found > 80);
    QCOMPARE(vX11KeyTable::keysymOf(0x42), uint(XK_b));
    QCOMPARE(vX11KeyTable::keysymOf(0x09), uint(XK_Tab));
    QCOMPARE(vX11KeyTable::keysymOf(0x0D), uint(XK_Return));
    // A virtual key without a keysym gives 0.
    QCOMPARE(vX11KeyTable::keysymOf(0x6E), 0u);
}

QTEST_MAIN(HotKeyCodesTest)
#include "tst_hotkeycodes.moc"
