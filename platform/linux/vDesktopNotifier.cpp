#include "vDesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

#include <functional>

namespace {

const char* const service = "org.freedesktop.Notifications";
const char* const path = "/org/freedesktop/Notifications";
const char* const interface = "org.freedesktop.Notifications";
const char* const actionKey = "copy";
const char* const clickKey = "default";
const int shownMs = 10000;

Q_LOGGING_CATEGORY(lcNotifier, "vsender.notifier", QtWarningMsg)

QString iconNameOf(QSystemTrayIcon::MessageIcon icon)
{
    switch (icon) {
    case QSystemTrayIcon::Information:
        return "dialog-information";
    case QSystemTrayIcon::Warning:
        return "dialog-warning";
    case QSystemTrayIcon::Critical:
        return "dialog-error";
    case QSystemTrayIcon::NoIcon:
        break;
    }
    return QString();
}

// Services render markup in a message's body; the program's texts, which
// carry words from servers, are meant to be read as they are.
QString bodyOf(const QString& text)
{
    QString body;
    body.reserve(text.size());
    for (const QChar c : text) {
        if (c == '&')
            body += "&amp;";
        else if (c == '<')
            body += "&lt;";
        else if (c == '>')
            body += "&gt;";
        else
            body += c;
    }
    return body;
}

// The service's signals, which the bus delivers to slots named by signature.
class ServiceSignals : public QObject
{
    Q_OBJECT

public:
    std::function<void(uint id, const QString& key)> onAction;
    std::function<void(uint id)> onClosed;

public slots:
    void actionInvoked(uint id, const QString& key) { onAction(id, key); }
    void notificationClosed(uint id, uint) { onClosed(id); }
};

} // namespace

struct vDesktopNotifier::Private
{
    ServiceSignals listener;
    // The message on screen, which the next one replaces; 0 for none.
    uint shownId = 0;
    // Whether the message on screen offers the action.
    bool offersAction = false;
};

vDesktopNotifier::vDesktopNotifier(QObject* parent)
    : QObject(parent)
    , d(new Private)
{
    d->listener.onAction = [this](uint id, const QString& key) {
        if (id == d->shownId && d->offersAction && (key == actionKey || key == clickKey))
            emit actionInvoked();
    };
    d->listener.onClosed = [this](uint id) {
        if (id == d->shownId)
            d->shownId = 0;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, path, interface, "ActionInvoked", &d->listener, SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, "NotificationClosed", &d->listener, SLOT(notificationClosed(uint, uint)));
}

vDesktopNotifier::~vDesktopNotifier()
{
    delete d;
}

bool vDesktopNotifier::isAvailable() const
{
    return QDBusConnection::sessionBus().isConnected();
}

void vDesktopNotifier::show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                            const QString& actionLabel)
{
    QStringList actions;
    if (!actionLabel.isEmpty())
        actions << clickKey << actionLabel << actionKey << actionLabel;
    QVariantMap hints;
    hints.insert("desktop-entry", "vsender");
    // Progress is low urgency; errors stay normal, so that they expire as balloons do.
    hints.insert("urgency", QVariant::fromValue(uchar(icon == QSystemTrayIcon::NoIcon ? 0 : 1)));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, "Notify");
    call << QString("vSender") << d->shownId << iconNameOf(icon) << title << bodyOf(text) << actions << hints
         << shownMs;
    d->offersAction = false;
    const bool offersAction = !actionLabel.isEmpty();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text, offersAction] {
        const QDBusPendingReply<uint> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            // Nobody to show it; the message is not dropped without a trace.
            qCWarning(lcNotifier).noquote() << "No notification service (" + reply.error().message() + "):"
                                            << title << "|" << text;
            d->shownId = 0;
            return;
        }
        d->shownId = reply.value();
        d->offersAction = offersAction;
    });
}

#include "vDesktopNotifier.moc"
