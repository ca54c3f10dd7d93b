// The back ends of this session's facilities, chosen at run time: the
// desktop portals in a Wayland session, Qt and X11 otherwise.
#include "vDesktopSession.h"
#include "vPortalHotKeys.h"
#include "vPortalScreenGrabber.h"
#include "vWaylandClipboardOwner.h"
#include "vX11ScreenGrabber.h"

#include <QDBusConnection>

vScreenGrabber* vScreenGrabber::instance()
{
    static vScreenGrabber* const grabber = vDesktopSession::current() == vDesktopSession::Portal
        ? static_cast<vScreenGrabber*>(new vPortalScreenGrabber(QDBusConnection::sessionBus()))
        : new vX11ScreenGrabber;
    return grabber;
}

vHotKeyPortal* vHotKeyPortal::instance()
{
    static vHotKeyPortal* const portal = vDesktopSession::current() == vDesktopSession::Portal
        ? new vPortalHotKeys(QDBusConnection::sessionBus())
        : nullptr;
    return portal;
}

vClipboardOwner* vClipboardOwner::instance()
{
    static vClipboardOwner* const owner = vWaylandClipboardOwner::create();
    return owner;
}
