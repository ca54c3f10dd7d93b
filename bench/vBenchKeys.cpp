/*
 * Looks up a keycode for each keysym through the X connection Qt already holds, then fakes every
 * press in the given order and every release in reverse through XTest, flushing so the events
 * reach the server at once.
 */
#include "vBenchKeys.h"

#include <QVector>
#include <QX11Info>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

void pressKeys(std::initializer_list<xcb_keysym_t> keysyms)
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    QVector<xcb_keycode_t> codes;
    for (xcb_keysym_t keysym : keysyms) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
        // A keysym with no keycode on this keyboard becomes keycode 0.
        codes << (found ? found[0] : 0);
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    for (xcb_keycode_t code : codes)
        xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}
