#include "vDBusTray.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformsystemtrayicon.h>
#include <qpa/qplatformtheme.h>

#include <memory>

// Qt's platform theme makes a tray icon of its own only for a D-Bus tray,
// and keeps that choice for the rest of the run.
bool vDBusTray::inUse()
{
    static const bool used = [] {
        QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
        const std::unique_ptr<QPlatformSystemTrayIcon> icon(theme ? theme->createPlatformSystemTrayIcon() : nullptr);
        return icon != nullptr;
    }();
    return used;
}
