/*
 * Reports whether an X11 compositing manager is running and which colour the desktop highlights
 * with, and emits changed when either moves. The constructor installs a native event filter, and
 * watchCompositor asks XFixes to report owner changes of the compositor selection and records its
 * atom and event base. Each xcb event then passes through nativeEventFilter to compositorChanged,
 * which updates the cached flag. Palette and compositor changes both emit changed through the
 * event queue, after the current event has been handled. On other platforms compositing stays
 * false.
 */
#include "vWindowGlass.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPalette>
#include <QX11Info>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

// On X11 a compositing manager announces itself by owning the selection
// _NET_WM_CM_S<screen>; XFixes tells us whenever that owner changes. The
// desktop's colour is the highlight of the palette that the desktop's theme
// gives the application, which follows the theme as it changes.
struct vWindowGlass::Private
{
    // Stays -1 until XFixes is found and subscribed to; compositorChanged ignores every event
    // while it is negative.
    int xfixesFirstEvent = -1;
    xcb_atom_t compositorSelection = XCB_NONE;
    bool compositing = false;

    void watchCompositor();
    bool queryCompositor() const;
    // True when the event says the compositor came or went; compositing is updated.
    bool compositorChanged(const xcb_generic_event_t* event);
};

void vWindowGlass::Private::watchCompositor()
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    // XFixes requires its version to be negotiated before its other requests are used; the reply
    // holds nothing needed, so it is freed unread.
    free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 1, 0), nullptr));

    // For screen 0 this gives _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen());
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr);
    if (!atom)
        return;
    xcb_xfixes_select_selection_input(connection, QX11Info::appRootWindow(), atom->atom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    compositorSelection = atom->atom;
    free(atom);
    // Sends the subscription to the server now, so that owner changes are reported from here on.
    xcb_flush(connection);
    xfixesFirstEvent = extension->first_event;
    // Reads the current owner once, since XFixes reports only later changes.
    compositing = queryCompositor();
}

bool vWindowGlass::Private::queryCompositor() const
{
    if (!QX11Info::isPlatformX11() || compositorSelection == XCB_NONE)
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, compositorSelection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

bool vWindowGlass::Private::compositorChanged(const xcb_generic_event_t* event)
{
    // The high bit of response_type marks events sent by another client, so it is masked off;
    // XFixes numbers its events from first_event, and selection notify is at its offset.
    if (xfixesFirstEvent < 0 || (event->response_type & 0x7f) != xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != compositorSelection)
        return false;
    // No owner means the compositor is gone: it released the selection, its window was destroyed
    // or its client closed.
    compositing = notify->owner != XCB_NONE;
    return true;
}

vWindowGlass* vWindowGlass::instance()
{
    // Created on first use and never deleted, so the filter and the palette connection last as
    // long as the program.
    static vWindowGlass* const glass = new vWindowGlass;
    return glass;
}

vWindowGlass::vWindowGlass()
    : d(new Private)
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(this);
    d->watchCompositor();
    // Queued, so listeners run after the palette change has been handled.
    connect(qGuiApp, &QGuiApplication::paletteChanged, this, &vWindowGlass::changed, Qt::QueuedConnection);
}

vWindowGlass::~vWindowGlass()
{
    delete d;
}

bool vWindowGlass::isCompositionEnabled() const
{
    return d->compositing;
}

bool vWindowGlass::keepsAlphaChannel() const
{
    // True on X11 whether or not a compositor is running.
    return QX11Info::isPlatformX11();
}

QColor vWindowGlass::colorizationColor() const
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

void vWindowGlass::extendFrameIntoClientArea(QWidget*)
{
    // A translucent top-level window is all X11 needs; nothing to extend.
}

void vWindowGlass::resetExtendedFrame(QWidget*)
{
}

bool vWindowGlass::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    if (d->compositorChanged(static_cast<const xcb_generic_event_t*>(message)))
        QMetaObject::invokeMethod(this, &vWindowGlass::changed, Qt::QueuedConnection);
    // Never consumes the event, so Qt still handles every xcb event itself.
    return false;
}
