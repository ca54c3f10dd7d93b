/*
 * Maps key texts such as "Ctrl+Shift+S" to a virtual-key code and modifier flags. It registers
 * them with the hotkey portal when vHotKeyPortal has an instance and with vHotKeyGrabber
 * otherwise, and emits hotKeyPressed for presses from either source. The single instance filters
 * every native event for grabbed presses and forwards the portal's signals. hotKeyCode packs the
 * two parts into the one number the signals carry.
 */
#include "vGlobalHotKey.h"

#include "vHotKeyGrabber.h"
#include "vHotKeyPortal.h"

#include <QAbstractEventDispatcher>
#include <QKeySequence>

namespace {

// Stripped from a combination to leave the bare Qt key.
const int modifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

struct KeyRange
{
    int firstQtKey;
    int lastQtKey;
    uint firstVirtualKey;
};

// Qt keys and the virtual-key codes they stand for; consecutive runs share a row.
const KeyRange keyTable[] = {
    {Qt::Key_Space, Qt::Key_Space, 0x20},
    {Qt::Key_Asterisk, Qt::Key_Asterisk, 0x6A},
    {Qt::Key_Plus, Qt::Key_Plus, 0x6B},
    {Qt::Key_Comma, Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, Qt::Key_Minus, 0x6D},
    {Qt::Key_Slash, Qt::Key_Slash, 0x6F},
    {Qt::Key_0, Qt::Key_9, 0x30},
    {Qt::Key_A, Qt::Key_Z, 0x41},
    {Qt::Key_Escape, Qt::Key_Escape, 0x1B},
    {Qt::Key_Tab, Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, Qt::Key_Backtab, 0x09},
    {Qt::Key_Backspace, Qt::Key_Backspace, 0x08},
    {Qt::Key_Return, Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, Qt::Key_Enter, 0x0D},
    {Qt::Key_Insert, Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, Qt::Key_Delete, 0x2E},
    {Qt::Key_Pause, Qt::Key_Pause, 0x13},
    {Qt::Key_Print, Qt::Key_Print, 0x2A},
    {Qt::Key_Clear, Qt::Key_Clear, 0x0C},
    {Qt::Key_Home, Qt::Key_Home, 0x24},
    {Qt::Key_End, Qt::Key_End, 0x23},
    {Qt::Key_Left, Qt::Key_Left, 0x25},
    {Qt::Key_Up, Qt::Key_Up, 0x26},
    {Qt::Key_Right, Qt::Key_Right, 0x27},
    {Qt::Key_Down, Qt::Key_Down, 0x28},
    {Qt::Key_PageUp, Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, Qt::Key_PageDown, 0x22},
    {Qt::Key_F1, Qt::Key_F24, 0x70},
};

} // namespace

vGlobalHotKey* vGlobalHotKey::instance()
{
    // Created on the first call and never deleted, so the filter stays installed for the whole
    // run.
    static vGlobalHotKey* const hotKeys = new vGlobalHotKey;
    return hotKeys;
}

vGlobalHotKey::vGlobalHotKey()
{
    // Presses of claimed combinations belong to no window of ours, so they
    // are caught where every native event passes.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    if (vHotKeyPortal* portal = vHotKeyPortal::instance()) {
        connect(portal, &vHotKeyPortal::pressed, this, &vGlobalHotKey::hotKeyPressed);
        connect(portal, &vHotKeyPortal::unavailable, this, &vGlobalHotKey::hotKeysUnavailable);
    }
}

uint vGlobalHotKey::toVirtualKey(int qtKey)
{
    // The first row containing the key wins, and a key in no row gives 0. Example: Key_F3 lies in
    // the F1 to F24 row and gives 0x70 + 2.
    for (const KeyRange& range : keyTable) {
        if (qtKey >= range.firstQtKey && qtKey <= range.lastQtKey)
            return range.firstVirtualKey + uint(qtKey - range.firstQtKey);
    }
    return 0;
}

void vGlobalHotKey::parseKeySequence(const QString& text, uint* virtualKey, uint* modifiers)
{
    // NativeText reads key names as the platform shows them; only the first combination of a
    // multi-key sequence is used.
    const QKeySequence sequence(text, QKeySequence::NativeText);
    if (sequence.isEmpty()) {
        *virtualKey = 0;
        *modifiers = 0;
        return;
    }
    const int combination = sequence[0];
    *virtualKey = toVirtualKey(combination & ~modifierMask);
    *modifiers = 0;
    if (combination & Qt::AltModifier)
        *modifiers |= vHotKeyGrabber::ModAlt;
    if (combination & Qt::ControlModifier)
        *modifiers |= vHotKeyGrabber::ModControl;
    if (combination & Qt::ShiftModifier)
        *modifiers |= vHotKeyGrabber::ModShift;
    if (combination & Qt::MetaModifier)
        *modifiers |= vHotKeyGrabber::ModWin;
}

uint vGlobalHotKey::hotKeyCode(const QString& text)
{
    uint virtualKey = 0;
    uint modifiers = 0;
    parseKeySequence(text, &virtualKey, &modifiers);
    // Example: "Alt+A" gives (0x41 << 16) | ModAlt, the virtual key of A in the high 16 bits and
    // the modifier flag in the low ones.
    return (virtualKey << 16) | modifiers;
}

uint vGlobalHotKey::virtualKeyOf(QChar c)
{
    uint virtualKey = 0;
    uint modifiers = 0;
    // A single character parses as a key without modifiers, so only the virtual key matters.
    parseKeySequence(QString(c), &virtualKey, &modifiers);
    return virtualKey;
}

bool vGlobalHotKey::registerHotKey(const QString& text, bool on, const QString& description)
{
    uint virtualKey = 0;
    uint modifiers = 0;
    parseKeySequence(text, &virtualKey, &modifiers);
    // The portal takes precedence over the grabber, and its answer arrives later through its
    // signals.
    if (vHotKeyPortal* portal = vHotKeyPortal::instance())
        return on ? portal->claim(virtualKey, modifiers, description) : portal->release(virtualKey, modifiers);
    return on ? vHotKeyGrabber::grab(virtualKey, modifiers) : vHotKeyGrabber::ungrab(virtualKey, modifiers);
}

bool vGlobalHotKey::canRegister()
{
    return vHotKeyGrabber::isSupported();
}

bool vGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    uint code = 0;
    if (vHotKeyGrabber::pressedHotKey(eventType, message, &code))
        emit hotKeyPressed(code);
    // Returning false leaves the event to Qt and to other filters, even when it is a hotkey press.
    return false;
}
