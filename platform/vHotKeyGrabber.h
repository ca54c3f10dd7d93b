#pragma once

#include <QByteArray>

// The desktop's side of global hotkeys: claiming a combination of a
// virtual-key code and modifier flags, and recognising its presses among the
// native events.
class vHotKeyGrabber
{
public:
    // The modifier flags of a hotkey code, as Windows numbers them.
    enum Modifier : unsigned int { ModAlt = 1, ModControl = 2, ModShift = 4, ModWin = 8 };

    // Whether the desktop lets programs claim keys at all.
    static bool isSupported();
    static bool grab(uint virtualKey, uint modifiers);
    static bool ungrab(uint virtualKey, uint modifiers);

    // True when the native event is a press of a claimed combination; its
    // hotkey code ((virtual key << 16) | modifiers) goes to code.
    static bool pressedHotKey(const QByteArray& eventType, void* message, uint* code);
};
