#pragma once

#include <QHash>
#include <QVector>

// A snapshot of the X server's keyboard map, read by key position: a key
// stands for the virtual key of its first-level keysym in the first group, so
// the layout that happens to be active and the modifiers held do not matter.
// A key whose first group has no such keysym (a first layout without Latin
// letters) falls back to the first later group that has one, and a key with
// none in any group to the digit or letter of its position on a US keyboard.
class vX11Keymap
{
public:
    // The map as the server has it now; empty without an X11 display.
    static vX11Keymap current();

    bool isEmpty() const;
    unsigned int virtualKeyOf(unsigned int keycode) const;
    QVector<unsigned int> keycodesOf(unsigned int virtualKey) const;
    // Keys showing the keysym in any group at any level.
    QVector<unsigned int> keycodesShowing(unsigned int keysym) const;

private:
    // keycode -> group -> level -> keysym
    QHash<unsigned int, QVector<QVector<unsigned int>>> keys;
    // keycode -> virtual key of the US keyboard at that position
    QHash<unsigned int, unsigned int> usKeys;
};
