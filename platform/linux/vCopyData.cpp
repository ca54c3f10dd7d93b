/*
 * Receives text another process writes as 16-bit units into a property of our window, named by an
 * atom interned once per run. isAddressedTo recognises the property-notify event for that write,
 * and take reads the text, then deletes the property so the next write shows as a new value.
 */
#include "vCopyData.h"

#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_atom_t copyDataAtom()
{
    // Stays XCB_NONE off X11 or when interning fails, so a later call tries again.
    static xcb_atom_t atom = XCB_NONE;
    if (atom != XCB_NONE || !QX11Info::isPlatformX11())
        return atom;
    static const char name[] = "_VSENDER_COPYDATA";
    xcb_connection_t* connection = QX11Info::connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, sizeof name - 1, name), nullptr);
    if (reply)
        atom = reply->atom;
    free(reply);
    return atom;
}

} // namespace

bool vCopyData::isAddressedTo(const QByteArray& eventType, void* message, WId window)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking the top bit also accepts events another client sent on.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    // The XCB_NONE test keeps an atom that was never interned from matching.
    return notify->state == XCB_PROPERTY_NEW_VALUE && notify->window == window && notify->atom != XCB_NONE
        && notify->atom == copyDataAtom();
}

QString vCopyData::take(void* message, int maxUnits)
{
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    xcb_connection_t* connection = QX11Info::connection();
    // The length is counted in 32-bit words.
    const uint32_t words = uint32_t(maxUnits + 1) / 2;
    // Two units fit in a word, rounded up: maxUnits 5 asks for 3 words.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, notify->window, notify->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
        nullptr);
    // Deleted whatever it holds, also when it was longer than we read.
    xcb_delete_property(connection, notify->window, notify->atom);
    // Sends the delete now, so the sender can write again.
    xcb_flush(connection);

    QString text;
    // A missing reply or any other format gives an empty string.
    if (reply && reply->format == 16) {
        // The length is in bytes; 3 words give 6 units, cut to 5.
        const int units = qMin(xcb_get_property_value_length(reply) / 2, maxUnits);
        text = QString::fromUtf16(static_cast<const char16_t*>(xcb_get_property_value(reply)), units);
    }
    free(reply);
    return text;
}
