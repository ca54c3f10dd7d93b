#include "vX11Keymap.h"

#include "vX11KeyTable.h"

#include <QX11Info>

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include <X11/XKBlib.h>

namespace {

QVector<QVector<unsigned int>> groupsOf(XkbDescPtr xkb, unsigned int keycode)
{
    QVector<QVector<unsigned int>> groups;
    const int width = XkbKeyGroupsWidth(xkb, keycode);
    for (int group = 0; group < XkbKeyNumGroups(xkb, keycode); ++group) {
        QVector<unsigned int> levels;
        for (int level = 0; level < width; ++level)
            levels.append(unsigned(XkbKeySymEntry(xkb, keycode, level, group)));
        groups.append(levels);
    }
    return groups;
}

// The virtual key of the digit or letter a US keyboard has at the key's
// position, named by the keyboard description ("AC01" is the A key); 0 for
// other positions.
unsigned int usKeyAt(const char* name)
{
    struct Row
    {
        const char* prefix;
        const char* keys;
    };
    static const Row rows[] = {{"AE", "1234567890"}, {"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
    const QByteArray position(name, int(qstrnlen(name, XkbKeyNameLength)));
    if (position.size() != 4)
        return 0;
    bool isNumber = false;
    const int column = position.mid(2).toInt(&isNumber);
    for (const Row& row : rows) {
        if (isNumber && position.startsWith(row.prefix) && column >= 1 && column <= int(std::strlen(row.keys)))
            return unsigned(row.keys[column - 1]);
    }
    return 0;
}

} // namespace

vX11Keymap vX11Keymap::current()
{
    vX11Keymap keymap;
    if (!QX11Info::isPlatformX11() || !QX11Info::display())
        return keymap;
    // Xlib's own cached map (XkbKeycodeToKeysym) is never refreshed here, as
    // Qt reads the events that would update it; so the map is fetched anew.
    XkbDescPtr xkb = XkbGetMap(QX11Info::display(), XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return keymap;
    const bool named = XkbGetNames(QX11Info::display(), XkbKeyNamesMask, xkb) == Success && xkb->names
        && xkb->names->keys;
    for (unsigned int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        QVector<QVector<unsigned int>> groups = groupsOf(xkb, keycode);
        if (!groups.isEmpty())
            keymap.keys.insert(keycode, groups);
        if (const unsigned int usKey = named ? usKeyAt(xkb->names->keys[keycode].name) : 0)
            keymap.usKeys.insert(keycode, usKey);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keymap;
}

bool vX11Keymap::isEmpty() const
{
    return keys.isEmpty();
}

unsigned int vX11Keymap::virtualKeyOf(unsigned int keycode) const
{
    for (const QVector<unsigned int>& levels : keys.value(keycode)) {
        if (levels.isEmpty())
            continue;
        if (const unsigned int virtualKey = vX11KeyTable::virtualKeyOf(levels.first()))
            return virtualKey;
    }
    // No layout in the list has a Latin letter here (Russian alone, Greek):
    // the key counts as the one a US keyboard has in its place.
    return usKeys.value(keycode);
}

QVector<unsigned int> vX11Keymap::keycodesOf(unsigned int virtualKey) const
{
    QVector<unsigned int> keycodes;
    if (virtualKey == 0)
        return keycodes;
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        if (virtualKeyOf(key.key()) == virtualKey)
            keycodes.append(key.key());
    }
    std::sort(keycodes.begin(), keycodes.end());
    return keycodes;
}

QVector<unsigned int> vX11Keymap::keycodesShowing(unsigned int keysym) const
{
    QVector<unsigned int> keycodes;
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        for (const QVector<unsigned int>& levels : key.value()) {
            if (levels.contains(keysym)) {
                keycodes.append(key.key());
                break;
            }
        }
    }
    std::sort(keycodes.begin(), keycodes.end());
    return keycodes;
}
