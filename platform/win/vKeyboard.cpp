#include "vKeyboard.h"

#include <QKeyEvent>

// Windows reports the virtual-key code of the key itself: the same whatever
// modifiers are held, and whether the layout types Latin letters or another
// script.
unsigned int vKeyboard::virtualKey(const QKeyEvent* event)
{
    return event->nativeVirtualKey();
}
