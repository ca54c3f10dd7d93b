/*
 * Claims the X selection that announces a system tray on the application's screen, with a hidden
 * widget's native window as its owner, and gives the selection up on destruction. isActive asks
 * the X server whether that window still owns it.
 */
#include "vTrayHost.h"

#include <QApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

TrayHost::TrayHost()
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* connection = QX11Info::connection();
    // The name carries the screen number: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(QX11Info::appScreen());
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr);
    if (!atom)
        return;
    selection = atom->atom;
    free(atom);
    // winId() forces a native window to exist; whether the claim took hold is not checked here,
    // and isActive confirms it.
    xcb_set_selection_owner(connection, xcb_window_t(window.winId()), selection, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

TrayHost::~TrayHost()
{
    if (selection && QX11Info::isPlatformX11()) {
        xcb_set_selection_owner(QX11Info::connection(), XCB_NONE, selection, XCB_CURRENT_TIME);
        xcb_flush(QX11Info::connection());
    }
}

bool TrayHost::isActive() const
{
    if (!selection)
        return false;
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // Another client may have taken the selection since the constructor claimed it.
    const bool ours = reply && reply->owner == xcb_window_t(window.winId());
    free(reply);
    return ours;
}

QWidget* TrayHost::visibleBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Tray balloons are recognised by their meta-object class name.
        if (widget->inherits("QBalloonTip") && widget->isVisible())
            return widget;
    }
    return nullptr;
}
