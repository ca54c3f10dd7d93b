/*
 * Reads and writes X window properties over a separate X connection of its own, so the program
 * under test sees them as coming from another client. Every call turns the property name into an
 * atom, then sends a request and waits for the server's answer before returning.
 */
#include "vXWindowProperty.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// One connection for the whole test; its requests are done when they return.
xcb_connection_t* connection()
{
    // Connects to the display named by DISPLAY on first use and stays open for the rest of the
    // process.
    static xcb_connection_t* const shared = xcb_connect(nullptr, nullptr);
    return shared;
}

xcb_atom_t atom(const QByteArray& name)
{
    // only_if_exists is false, so the name is interned and created if needed; the result is
    // XCB_NONE when no reply comes.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), false, name.size(), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
    free(reply);
    return found;
}

bool succeeded(xcb_void_cookie_t cookie)
{
    // xcb_request_check waits for the server and returns an error only if the request failed.
    xcb_generic_error_t* error = xcb_request_check(connection(), cookie);
    free(error);
    return !error;
}

} // namespace

bool XWindowProperty::setUtf16(quint32 window, const QByteArray& name, const QString& text)
{
    // Format 16 counts length in 16-bit units, so text.size() fits: "héllo" is 5 units.
    return succeeded(xcb_change_property_checked(connection(), XCB_PROP_MODE_REPLACE, window, atom(name),
                                                 XCB_ATOM_CARDINAL, 16, text.size(), text.utf16()));
}

bool XWindowProperty::exists(quint32 window, const QByteArray& name)
{
    // A length of 0 fetches only the property's type, and a type of XCB_NONE means the property is
    // absent.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), false, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr);
    const bool found = reply && reply->type != XCB_NONE;
    free(reply);
    return found;
}

void XWindowProperty::remove(quint32 window, const QByteArray& name)
{
    succeeded(xcb_delete_property_checked(connection(), window, atom(name)));
}
