#pragma once

class QKeyEvent;

// Matching keys by position: the virtual-key code of the physical key behind
// a key event, whatever the keyboard layout and the modifiers held.
class vKeyboard
{
public:
    static unsigned int virtualKey(const QKeyEvent* event);
};
