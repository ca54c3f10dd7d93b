#include "vDesktopNotifier.h"

// Windows always has the notification area; its balloons carry every message.
struct vDesktopNotifier::Private
{
};

vDesktopNotifier::vDesktopNotifier(QObject* parent)
    : QObject(parent)
    , d(nullptr)
{
}

vDesktopNotifier::~vDesktopNotifier() = default;

bool vDesktopNotifier::isAvailable() const
{
    return false;
}

void vDesktopNotifier::show(const QString&, const QString&, QSystemTrayIcon::MessageIcon, const QString&)
{
}
