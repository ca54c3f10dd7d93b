/*
 * Shows progress on the program's launcher entry by emitting the Update signal on the session bus;
 * the window handle is not used. setValue reduces progress to thousandths and sends only when that
 * number changes. setState shows or hides the bar and forgets the last value, so the next setValue
 * always sends. Nothing is sent if the session bus was not connected at construction, or after
 * release.
 */
#include "vTaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

// Launchers and docks that show progress on a program's entry listen for the
// LauncherEntry "Update" signal on the session bus.
namespace {
const char* const launcherPath = "/com/canonical/unity/launcherentry/vsender";
const char* const launcherInterface = "com.canonical.Unity.LauncherEntry";
const char* const applicationUri = "application://vsender.desktop";
}

struct vTaskbarProgress::Private
{
    bool connected = false;
    // -1 means nothing has been sent since the last setState, so any value differs.
    int lastPermille = -1;

    void send(const QVariantMap& properties)
    {
        QDBusMessage message = QDBusMessage::createSignal(launcherPath, launcherInterface, "Update");
        message << QString::fromLatin1(applicationUri) << properties;
        QDBusConnection::sessionBus().send(message);
    }
};

vTaskbarProgress* vTaskbarProgress::instance()
{
    // Made on first use and never deleted.
    static vTaskbarProgress* const progress = new vTaskbarProgress;
    return progress;
}

vTaskbarProgress::vTaskbarProgress()
    : d(new Private)
{
    d->connected = QDBusConnection::sessionBus().isConnected();
}

vTaskbarProgress::~vTaskbarProgress()
{
    delete d;
}

bool vTaskbarProgress::isAvailable() const
{
    return d->connected;
}

void vTaskbarProgress::setState(WId, int state)
{
    if (!d->connected)
        return;
    // Forgotten, so the first setValue after a state change is sent even if it repeats the old
    // number.
    d->lastPermille = -1;
    QVariantMap properties;
    // Any state but Normal hides the bar; Normal also starts it again from zero.
    properties.insert("progress-visible", state == Normal);
    if (state == Normal)
        properties.insert("progress", 0.0);
    d->send(properties);
}

void vTaskbarProgress::setValue(WId, qint64 completed, qint64 total)
{
    // A total of zero or less cannot give a share and is ignored.
    if (!d->connected || total <= 0)
        return;
    // Uploads report progress far more often than a launcher can show it.
    const int permille = int(qBound<qint64>(0, completed * 1000 / total, 1000));
    if (permille == d->lastPermille)
        return;
    d->lastPermille = permille;
    QVariantMap properties;
    properties.insert("progress-visible", true);
    properties.insert("progress", permille / 1000.0);
    d->send(properties);
}

void vTaskbarProgress::release()
{
    // Later calls send nothing; the connection itself is left as it is.
    d->connected = false;
}
