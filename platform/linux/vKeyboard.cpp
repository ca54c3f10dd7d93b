#include "vKeyboard.h"

#include "vGlobalHotKey.h"
#include "vX11KeyTable.h"
#include "vX11Keymap.h"

#include <QKeyEvent>
#include <QX11Info>

unsigned int vKeyboard::virtualKey(const QKeyEvent* event)
{
    // On X the scan code is the keycode: the key's position, read through
    // the keymap's first group whatever group is active.
    if (event->nativeScanCode() != 0 && QX11Info::isPlatformX11())
        return vX11Keymap::current().virtualKeyOf(event->nativeScanCode());
    // Other platforms' plugins (Wayland) pass the keysym of the active layout.
    if (event->nativeVirtualKey() != 0)
        return vX11KeyTable::virtualKeyOf(event->nativeVirtualKey());
    // Key events made up inside the program carry no native data at all.
    return vGlobalHotKey::toVirtualKey(event->key());
}
