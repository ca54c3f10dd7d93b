#pragma once

// Translation between X keysyms and the Windows virtual-key codes that hotkey
// codes and key matching are expressed in.
class vX11KeyTable
{
public:
    // The virtual key a keysym stands for, 0 for keysyms without one. Both
    // cases of a letter give its upper-case code.
    static unsigned int virtualKeyOf(unsigned int keysym);

    // The keysym an unshifted key shows for a virtual key (letters in lower
    // case), 0 for unknown codes.
    static unsigned int keysymOf(unsigned int virtualKey);
};
