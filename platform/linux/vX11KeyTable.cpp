/*
 * Translates between X keysyms and virtual-key codes by scanning one table of ranges, each pairing
 * a run of keysyms with a run of codes of the same length. Both directions return the first row
 * that matches, so the table's order settles which keysym a shared code gives back.
 */
#include "vX11KeyTable.h"

#include <X11/keysym.h>

namespace {

struct KeysymRange
{
    unsigned int firstKeysym;
    unsigned int lastKeysym;
    unsigned int firstVirtualKey;
};

// Consecutive runs share a row. Where several keysyms give one virtual key,
// the unshifted main-keyboard one comes first: keysymOf takes the first match.
const KeysymRange keysymTable[] = {
    {XK_space, XK_space, 0x20},
    {XK_KP_Multiply, XK_KP_Multiply, 0x6A},
    {XK_KP_Add, XK_KP_Add, 0x6B},
    {XK_KP_Separator, XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, XK_KP_Subtract, 0x6D},
    {XK_KP_Divide, XK_KP_Divide, 0x6F},
    {XK_0, XK_9, 0x30},
    {XK_a, XK_z, 0x41},
    {XK_A, XK_Z, 0x41},
    {XK_Escape, XK_Escape, 0x1B},
    {XK_Tab, XK_Tab, 0x09},
    {XK_ISO_Left_Tab, XK_ISO_Left_Tab, 0x09},
    {XK_BackSpace, XK_BackSpace, 0x08},
    {XK_Return, XK_Return, 0x0D},
    {XK_KP_Enter, XK_KP_Enter, 0x0D},
    {XK_Insert, XK_Insert, 0x2D},
    {XK_Delete, XK_Delete, 0x2E},
    {XK_Pause, XK_Pause, 0x13},
    {XK_Print, XK_Print, 0x2A},
    {XK_Clear, XK_Clear, 0x0C},
    {XK_Home, XK_Home, 0x24},
    {XK_End, XK_End, 0x23},
    {XK_Left, XK_Down, 0x25},
    {XK_Prior, XK_Prior, 0x21},
    {XK_Next, XK_Next, 0x22},
    {XK_F1, XK_F24, 0x70},
};

} // namespace

unsigned int vX11KeyTable::virtualKeyOf(unsigned int keysym)
{
    for (const KeysymRange& range : keysymTable) {
        // Inclusive bounds; the offset into the keysym run is the offset into the code run, so
        // XK_c, two past XK_a, gives 0x41 + 2 = 0x43.
        if (keysym >= range.firstKeysym && keysym <= range.lastKeysym)
            return range.firstVirtualKey + (keysym - range.firstKeysym);
    }
    return 0;
}

unsigned int vX11KeyTable::keysymOf(unsigned int virtualKey)
{
    for (const KeysymRange& range : keysymTable) {
        const unsigned int count = range.lastKeysym - range.firstKeysym + 1;
        // The 0x43 of that example lies in the XK_a row before the XK_A row, so it gives back
        // XK_c.
        if (virtualKey >= range.firstVirtualKey && virtualKey < range.firstVirtualKey + count)
            return range.firstKeysym + (virtualKey - range.firstVirtualKey);
    }
    return 0;
}
