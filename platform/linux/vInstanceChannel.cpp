#include "vInstanceChannel.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ":0.1" -> ":0"; a name without a trailing ".<digits>" stays as it is.
QString withoutScreenNumber(const QString& display)
{
    const int dot = display.lastIndexOf('.');
    if (dot < 0 || dot == display.size() - 1)
        return display;
    for (int i = dot + 1; i < display.size(); ++i) {
        if (display.at(i) < '0' || display.at(i) > '9')
            return display;
    }
    return display.left(dot);
}

// One instance per display: the display's name, safe as a file name, with a
// trailing screen number dropped (":0" and ":0.0" are the same desktop).
QString displayTag()
{
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    QString display = qEnvironmentVariable(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
    if (!wayland)
        display = withoutScreenNumber(display);
    QString tag = wayland ? QStringLiteral("wayland-") : QStringLiteral("x11-");
    for (const QChar c : display)
        tag += (c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '.' ? c : QChar('_');
    return tag;
}

// XDG_RUNTIME_DIR, or a folder of the user's in the temporary folder; Qt
// checks that only the user may enter it.
QString privateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// Whether the process at the other end of an accepted connection runs as the
// current user.
bool isOwnUser(int connection)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}

} // namespace

QString vInstanceChannel::serverName()
{
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : folder + "/vsender-" + displayTag() + ".socket";
}

QString vInstanceChannel::lockPath()
{
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : folder + "/vsender-" + displayTag() + ".lock";
}

// A listening Unix socket of our own rather than QLocalServer, which closes
// the server and removes its socket file at the first failed accept.
struct vInstanceChannel::Private
{
    int listener = -1;
    QByteArray path;
    QSocketNotifier* notifier = nullptr;
    QString error;

    void close();
    // Leaves the notifier off for a while; the connection waits in the queue.
    void pause();
};

void vInstanceChannel::Private::close()
{
    delete notifier;
    notifier = nullptr;
    if (listener < 0)
        return;
    ::close(listener);
    listener = -1;
    ::unlink(path.constData());
}

void vInstanceChannel::Private::pause()
{
    const int retryMs = 200;
    notifier->setEnabled(false);
    QTimer::singleShot(retryMs, notifier, [notifier = notifier] { notifier->setEnabled(true); });
}

vInstanceChannel::vInstanceChannel(QObject* parent)
    : QObject(parent)
    , d(new Private)
{
}

vInstanceChannel::~vInstanceChannel()
{
    d->close();
    delete d;
}

bool vInstanceChannel::listen(const QString& name)
{
    d->close();
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof address.sun_path)) {
        d->error = qt_error_string(ENAMETOOLONG);
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        d->error = qt_error_string(errno);
        return false;
    }
    ::unlink(path.constData());
    // The folder admits only the user already; the socket itself does too.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        d->error = qt_error_string(errno);
        ::close(listener);
        ::unlink(path.constData());
        return false;
    }
    d->listener = listener;
    d->path = path;
    d->notifier = new QSocketNotifier(listener, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &vInstanceChannel::acceptPending);
    return true;
}

QString vInstanceChannel::errorString() const
{
    return d->error;
}

// One connection per call: the event loop reads the ones held in between.
void vInstanceChannel::acceptPending()
{
    const int connection = ::accept4(d->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
        switch (errno) {
        case EAGAIN:
        case EINTR:
        case ECONNABORTED:
            return;
        case EMFILE:
        case ENFILE:
            // A held connection gives its descriptor to the new one.
            if (dropOldest())
                return;
            break;
        }
        d->pause();
        return;
    }
    if (!isOwnUser(connection)) {
        ::close(connection);
        return;
    }
    auto* socket = new QLocalSocket;
    socket->setSocketDescriptor(connection);
    admit(socket);
}
