#include "vDesktopSession.h"

#include <QGuiApplication>

vDesktopSession::Kind vDesktopSession::kindOf(const QString& platformName, const QProcessEnvironment& environment)
{
    const QString forced = environment.value("VSENDER_PLATFORM");
    if (forced == "portal")
        return Portal;
    if (forced == "x11")
        return Native;
    if (platformName.startsWith("wayland"))
        return Portal;
    // Under Xwayland the X11 calls succeed but see only the X11 programs:
    // grabs come out black and grabbed keys never arrive.
    if (platformName == "xcb" && environment.value("XDG_SESSION_TYPE") == "wayland")
        return Portal;
    return Native;
}

vDesktopSession::Kind vDesktopSession::current()
{
    static const Kind kind = kindOf(QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment());
    return kind;
}
