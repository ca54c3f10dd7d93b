#include "vHotKeyGrabber.h"

#include <QOperatingSystemVersion>

#include <windows.h>

namespace {

const UINT noRepeatFlag = 0x4000; // MOD_NOREPEAT
const UINT modifierFlags = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

// Holding a hotkey down would otherwise repeat the press; Windows 7 added the flag.
UINT extraModifiers()
{
    return QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows7 ? noRepeatFlag : 0;
}

// Registrations are made for the thread, not a window, so the id alone tells
// them apart on unregistering. Virtual keys fit a byte and modifiers four
// bits, which keeps every combination distinct and inside the 0..0xBFFF
// range Windows allows applications.
int hotKeyId(uint virtualKey, uint modifiers)
{
    return int(((virtualKey & 0xFF) << 4) | (modifiers & 0xF));
}

} // namespace

bool vHotKeyGrabber::isSupported()
{
    return true;
}

bool vHotKeyGrabber::grab(uint virtualKey, uint modifiers)
{
    return RegisterHotKey(nullptr, hotKeyId(virtualKey, modifiers), modifiers | extraModifiers(), virtualKey);
}

bool vHotKeyGrabber::ungrab(uint virtualKey, uint modifiers)
{
    return UnregisterHotKey(nullptr, hotKeyId(virtualKey, modifiers));
}

bool vHotKeyGrabber::pressedHotKey(const QByteArray& eventType, void* message, uint* code)
{
    if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
        return false;
    // Ours are registered for the thread, so their presses come without a
    // window; one addressed to a window would also pass here a second time on
    // its way through the window procedure.
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_HOTKEY || msg->hwnd != nullptr)
        return false;
    // The low word of lParam holds the modifiers, the high word the virtual
    // key; only the modifiers themselves belong in the code, not flags such
    // as no-repeat.
    *code = (uint(HIWORD(msg->lParam)) << 16) | (LOWORD(msg->lParam) & modifierFlags);
    return true;
}
