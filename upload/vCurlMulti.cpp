/*
 * Drives libcurl's multi interface from the Qt event loop. libcurl says through onSocket which
 * sockets to watch and through onTimer when it next needs a timeout. The class answers with
 * QSocketNotifiers per socket and one single-shot QTimer. Either firing calls step(), which hands
 * the event to curl_multi_socket_action, emits stepped, and then collects finished transfers,
 * emitting done for each. The constructor calls through vCurlLibrary's table, so that library must
 * already be loaded.
 */
#include "vCurlMulti.h"

#include "vCurlLibrary.h"

#include <QSocketNotifier>

namespace {

// The notifiers of one socket; libcurl keeps a pointer to it per socket.
struct SocketWatch
{
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

// A notifier that fired may be on the stack: switch it off at once, so a
// descriptor number that comes back gets notifiers of its own, and delete
// it later.
void dispose(QSocketNotifier* notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
}

} // namespace

vCurlMulti* vCurlMulti::instance()
{
    // Created on first use and never deleted.
    static vCurlMulti* const multi = new vCurlMulti;
    return multi;
}

vCurlMulti::vCurlMulti()
    : curl(vCurlLibrary::instance())
{
    multi = curl->multiInit();
    // this is passed as callback data so the static callbacks reach the instance.
    curl->multiSetopt(multi, CURLMOPT_SOCKETFUNCTION, &vCurlMulti::onSocket);
    curl->multiSetopt(multi, CURLMOPT_SOCKETDATA, this);
    curl->multiSetopt(multi, CURLMOPT_TIMERFUNCTION, &vCurlMulti::onTimer);
    curl->multiSetopt(multi, CURLMOPT_TIMERDATA, this);
    timer.setSingleShot(true);
    // An expired timer is reported to libcurl as CURL_SOCKET_TIMEOUT with no socket events.
    connect(&timer, &QTimer::timeout, this, [this] { step(CURL_SOCKET_TIMEOUT, 0); });
}

void vCurlMulti::add(CURL* easy)
{
    // Adding arms the timer through onTimer; the transfer starts from there.
    curl->multiAddHandle(multi, easy);
}

void vCurlMulti::remove(CURL* easy)
{
    curl->multiRemoveHandle(multi, easy);
}

// watch is the pointer given to multiAssign for this socket, or null on its first callback.
int vCurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void* watch)
{
    static_cast<vCurlMulti*>(self)->watch(socket, what, watch);
    return 0;
}

int vCurlMulti::onTimer(CURLM*, long timeoutMs, void* self)
{
    QTimer& timer = static_cast<vCurlMulti*>(self)->timer;
    // A negative timeout asks for the timer to be removed; other values are clamped to int for
    // QTimer, and 0 fires on the next pass of the event loop.
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(qMin(timeoutMs, long(INT_MAX))));
    return 0;
}

void vCurlMulti::watch(curl_socket_t socket, int what, void* existing)
{
    auto* watch = static_cast<SocketWatch*>(existing);
    // libcurl is done with the socket: both notifiers and the struct go.
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            dispose(watch->read);
            dispose(watch->write);
            delete watch;
        }
        return;
    }
    // On the first callback for a socket, the struct is assigned so later callbacks get it back.
    if (!watch) {
        watch = new SocketWatch;
        curl->multiAssign(multi, socket, watch);
    }
    const auto ensure = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool wanted) {
        // An unwanted direction is only disabled, so its notifier is reused if libcurl asks again.
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type, this);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier, &QSocketNotifier::activated, this, [this, socket, events] { step(socket, events); });
        }
        notifier->setEnabled(true);
    };
    ensure(watch->read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    ensure(watch->write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void vCurlMulti::step(curl_socket_t socket, int events)
{
    int running = 0;
    curl->multiSocketAction(multi, socket, events, &running);
    emit stepped();
    collectFinished();
}

void vCurlMulti::collectFinished()
{
    int queued = 0;
    // Drains every queued message; only completions are acted on.
    while (CURLMsg* message = curl->multiInfoRead(multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Handle and result are copied out before removal, since the message belongs to libcurl.
        CURL* easy = message->easy_handle;
        const int result = message->data.result;
        curl->multiRemoveHandle(multi, easy);
        emit done(easy, result);
    }
}
