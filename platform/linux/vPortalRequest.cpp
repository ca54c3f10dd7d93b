/*
 * Carries one portal method call from sending to its Response. Before sending, it subscribes to
 * Response on the request path derived from the bus's unique name and a fresh token. It then sends
 * asynchronously and starts a deadline. Whichever comes first ends the request through finish: the
 * Response, an error reply, the deadline, or the portal leaving the bus. The done flag keeps any
 * later event from emitting a second time.
 */
#include "vPortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QTimer>

const char* const vPortalRequest::service = "org.freedesktop.portal.Desktop";
const char* const vPortalRequest::path = "/org/freedesktop/portal/desktop";

namespace {

const char* const requestInterface = "org.freedesktop.portal.Request";

// Where the portal puts the Request object for a token: under the caller's
// unique name without its colon and with dots as underscores.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // Drops the leading colon of the unique name, e.g. ":1.42" becomes "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    return QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

vPortalRequest::vPortalRequest(const QDBusConnection& bus, int timeoutMs, QObject* parent)
    : QObject(parent)
    , bus(bus)
    , deadline(new QTimer(this))
{
    deadline->setSingleShot(true);
    deadline->setInterval(timeoutMs);
    connect(deadline, &QTimer::timeout, this, [this] {
        // The user may still see a dialog of the portal: take it away.
        QDBusMessage close = QDBusMessage::createMethodCall(service, handle, requestInterface, "Close");
        // Sent to whatever handle is being listened on, including one the portal chose itself.
        this->bus.send(close);
        fail(tr("it did not answer in time"));
    });
    // Fails the request if the portal service drops off the bus while the answer is still awaited.
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { fail(tr("it left the session bus before answering")); });
}

QString vPortalRequest::newToken()
{
    // The counter keeps tokens distinct within the process, even if two random numbers repeat.
    static int count = 0;
    return QString("vsender%1_%2").arg(QRandomGenerator::global()->generate()).arg(++count);
}

void vPortalRequest::call(const QString& interface, const QString& method, const QVariantList& arguments,
                          QVariantMap options)
{
    if (!bus.isConnected()) {
        // Emitted from inside call itself, so the caller's connections must already exist, as they
        // do in vPortalHotKeys and vPortalScreenGrabber.
        fail(tr("there is no session bus"));
        return;
    }
    const QString token = newToken();
    options.insert("handle_token", token);
    // Subscribing before the call goes out means a Response sent quickly, before the reply, is not
    // missed.
    listenOn(requestPath(bus, token));

    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(QVariantList(arguments) << options);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &vPortalRequest::callReturned);
    // The timeout counts from sending, not from construction.
    deadline->start();
}

void vPortalRequest::listenOn(const QString& requestHandle)
{
    // Only one Response subscription exists at a time; the predicted path's is dropped when the
    // portal names another.
    if (!handle.isEmpty())
        bus.disconnect(service, handle, requestInterface, "Response", this, SLOT(respond(uint, QVariantMap)));
    handle = requestHandle;
    bus.connect(service, handle, requestInterface, "Response", this, SLOT(respond(uint, QVariantMap)));
}

void vPortalRequest::callReturned(QDBusPendingCallWatcher* call)
{
    // The watcher is deleted later, once this slot has read the reply.
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        // Falls back to the error's name when the portal gave no message.
        fail(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
        return;
    }
    // Portals older than the handle_token convention choose the path
    // themselves.
    if (!done && reply.value().path() != handle)
        listenOn(reply.value().path());
}

void vPortalRequest::respond(uint code, const QVariantMap& results)
{
    // An answer after a failure, or a second answer, is dropped.
    if (done)
        return;
    finish();
    emit answered(code, results);
}

void vPortalRequest::fail(const QString& reason)
{
    if (done)
        return;
    finish();
    emit failed(reason);
}

void vPortalRequest::finish()
{
    // Marked done first, so any event delivered during the emit below is ignored. The object is
    // deleted only after control returns to the event loop.
    done = true;
    deadline->stop();
    bus.disconnect(service, handle, requestInterface, "Response", this, SLOT(respond(uint, QVariantMap)));
    deleteLater();
}
