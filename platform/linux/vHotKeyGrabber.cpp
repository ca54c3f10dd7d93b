#include "vHotKeyGrabber.h"

#include "vKeyRepeatFilter.h"
#include "vX11Keymap.h"

#include <QVector>
#include <QX11Info>

#include <xcb/xcb.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace {

const quint16 coreModifierBits = 0xFF;

// One claimed combination: every key that gives its virtual key, with its
// modifiers plus each mix of the lock modifiers, which must not block it.
struct Grab
{
    unsigned int virtualKey = 0;
    unsigned int modifiers = 0;
    QVector<unsigned int> keycodes;
    quint16 xModifiers = 0;
    quint16 lockMask = 0;
};

QVector<Grab>& grabs()
{
    static QVector<Grab> claimed;
    return claimed;
}

vKeyRepeatFilter& repeats()
{
    static vKeyRepeatFilter filter;
    return filter;
}

quint16 xModifiersOf(unsigned int modifiers)
{
    quint16 mask = 0;
    if (modifiers & vHotKeyGrabber::ModAlt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & vHotKeyGrabber::ModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & vHotKeyGrabber::ModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & vHotKeyGrabber::ModWin)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

unsigned int modifiersOf(quint16 state)
{
    unsigned int modifiers = 0;
    if (state & XCB_MOD_MASK_1)
        modifiers |= vHotKeyGrabber::ModAlt;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= vHotKeyGrabber::ModControl;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= vHotKeyGrabber::ModShift;
    if (state & XCB_MOD_MASK_4)
        modifiers |= vHotKeyGrabber::ModWin;
    return modifiers;
}

// The modifier NumLock is bound to: usually Mod2, but it is the modifier
// mapping that says so.
quint16 numLockMask(xcb_connection_t* connection, const vX11Keymap& keymap)
{
    const QVector<unsigned int> numLockKeys = keymap.keycodesShowing(XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return 0;
    quint16 mask = 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode && numLockKeys.contains(keycode))
                mask = quint16(1 << modifier);
        }
    }
    std::free(reply);
    // NumLock bound to Shift, Lock or Control would be a plain modifier.
    return mask > XCB_MOD_MASK_CONTROL ? mask : 0;
}

QVector<quint16> lockCombinations(quint16 lockMask)
{
    QVector<quint16> combinations{0};
    for (quint16 bit = 1; bit; bit <<= 1) {
        if (!(lockMask & bit))
            continue;
        const int count = combinations.size();
        for (int i = 0; i < count; ++i)
            combinations.append(combinations[i] | bit);
    }
    return combinations;
}

void releaseKeys(xcb_connection_t* connection, const Grab& grab)
{
    const xcb_window_t root = QX11Info::appRootWindow();
    for (const unsigned int keycode : grab.keycodes) {
        for (const quint16 locks : lockCombinations(grab.lockMask))
            xcb_ungrab_key(connection, xcb_keycode_t(keycode), root, grab.xModifiers | locks);
    }
    xcb_flush(connection);
}

// False when another client holds any of the key combinations; whatever was
// taken by then is let go again.
bool claimKeys(xcb_connection_t* connection, const Grab& grab)
{
    const xcb_window_t root = QX11Info::appRootWindow();
    QVector<xcb_void_cookie_t> requests;
    for (const unsigned int keycode : grab.keycodes) {
        for (const quint16 locks : lockCombinations(grab.lockMask)) {
            requests.append(xcb_grab_key_checked(connection, 1, root, grab.xModifiers | locks,
                xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const xcb_void_cookie_t& request : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, request)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused)
        releaseKeys(connection, grab);
    return !refused;
}

int indexOfGrab(unsigned int virtualKey, unsigned int modifiers)
{
    const QVector<Grab>& claimed = grabs();
    for (int i = 0; i < claimed.size(); ++i) {
        if (claimed[i].virtualKey == virtualKey && claimed[i].modifiers == modifiers)
            return i;
    }
    return -1;
}

const Grab* grabMatching(const xcb_key_press_event_t* press)
{
    for (const Grab& grab : grabs()) {
        const quint16 modifiers = press->state & coreModifierBits & ~grab.lockMask;
        if (modifiers == grab.xModifiers && grab.keycodes.contains(press->detail))
            return &grab;
    }
    return nullptr;
}

// The event code of the keyboard extension, whose notifications tell of a
// new keymap (Qt selects them; the server then sends no core MappingNotify).
int xkbEventBase()
{
    static const int base = [] {
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        return XkbQueryExtension(QX11Info::display(), &opcode, &event, &error, &major, &minor) ? event : -1;
    }();
    return base;
}

bool isKeymapChange(const xcb_generic_event_t* event)
{
    const auto kind = reinterpret_cast<const quint8*>(event)[1];
    return event->response_type == xkbEventBase() && (kind == XkbNewKeyboardNotify || kind == XkbMapNotify);
}

// Grabs hold keycodes; after a layout change a virtual key may sit on other
// keys. All moved grabs are let go before any is taken again, as two of them
// may swap keys.
void followKeymap()
{
    xcb_connection_t* connection = QX11Info::connection();
    const vX11Keymap keymap = vX11Keymap::current();
    const quint16 lockMask = XCB_MOD_MASK_LOCK | numLockMask(connection, keymap);
    QVector<Grab*> moved;
    for (Grab& grab : grabs()) {
        const QVector<unsigned int> keycodes = keymap.keycodesOf(grab.virtualKey);
        if (keycodes == grab.keycodes && lockMask == grab.lockMask)
            continue;
        releaseKeys(connection, grab);
        grab.keycodes = keycodes;
        grab.lockMask = lockMask;
        moved.append(&grab);
    }
    for (Grab* grab : moved) {
        if (!claimKeys(connection, *grab))
            grab->keycodes.clear();
    }
}

bool isHotKeyPress(const xcb_key_press_event_t* press, unsigned int* code)
{
    const Grab* grab = grabMatching(press);
    if (!grab || !repeats().acceptPress(press->detail, press->time))
        return false;
    // The key is read anew: a keymap changed since the grab must not report
    // another key under the old code.
    const unsigned int virtualKey = vX11Keymap::current().virtualKeyOf(press->detail);
    if (virtualKey != grab->virtualKey)
        return false;
    *code = (virtualKey << 16) | modifiersOf(press->state);
    return true;
}

} // namespace

bool vHotKeyGrabber::isSupported()
{
    return QX11Info::isPlatformX11();
}

bool vHotKeyGrabber::grab(uint virtualKey, uint modifiers)
{
    if (virtualKey == 0 || !isSupported())
        return false;
    if (indexOfGrab(virtualKey, modifiers) >= 0)
        return true;
    xcb_connection_t* connection = QX11Info::connection();
    const vX11Keymap keymap = vX11Keymap::current();
    Grab grab;
    grab.virtualKey = virtualKey;
    grab.modifiers = modifiers;
    grab.keycodes = keymap.keycodesOf(virtualKey);
    grab.xModifiers = xModifiersOf(modifiers);
    grab.lockMask = XCB_MOD_MASK_LOCK | numLockMask(connection, keymap);
    if (grab.keycodes.isEmpty() || !claimKeys(connection, grab))
        return false;
    grabs().append(grab);
    return true;
}

bool vHotKeyGrabber::ungrab(uint virtualKey, uint modifiers)
{
    const int index = indexOfGrab(virtualKey, modifiers);
    if (index < 0 || !QX11Info::isPlatformX11())
        return false;
    releaseKeys(QX11Info::connection(), grabs()[index]);
    grabs().remove(index);
    return true;
}

bool vHotKeyGrabber::pressedHotKey(const QByteArray& eventType, void* message, uint* code)
{
    if (eventType != "xcb_generic_event_t" || grabs().isEmpty())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Events another client sent on (XSendEvent) carry the top bit and are
    // left alone: a grab only ever delivers real ones.
    switch (event->response_type) {
    case XCB_KEY_PRESS:
        return isHotKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event), code);
    case XCB_KEY_RELEASE: {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        repeats().release(release->detail, release->time);
        return false;
    }
    default:
        if (isKeymapChange(event))
            followKeymap();
        return false;
    }
}
