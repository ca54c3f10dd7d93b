#include "vInstanceChannel.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/types.h>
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

bool vInstanceChannel::isOwnUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}
