/*
 * Builds a private Wayland session in a temporary folder: a runtime directory, a copy of
 * kwin_wayland on a 1024x768 virtual output, and the logs. start() keeps a fixed order: bus first,
 * then the compositor until its socket appears, then the bus's activation environment, then the
 * desktop portal until it owns its bus name. environment() gives the same variables to the
 * compositor, the portal and test clients, so they all meet on one compositor and one bus. The
 * destructor stops the portal before the compositor.
 */
#include "vKWinSession.h"

#include "vTestData.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const char* const socketName = "kwin-test";
const char* const kwinBinary = "/usr/bin/kwin_wayland";
const char* const portalBinary = "/usr/libexec/xdg-desktop-portal";
const char* const kdePortal = "/usr/share/xdg-desktop-portal/portals/kde.portal";

} // namespace

KWinSession::KWinSession()
    : runtime(folder.filePath("runtime"))
{
    // The runtime directory is made owner-only (read, write, enter), as an XDG runtime directory
    // must be.
    QDir(folder.path()).mkdir("runtime");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

KWinSession::~KWinSession()
{
    vTestData::stopProcess(portal);
    vTestData::stopProcess(kwin);
}

QString KWinSession::missing()
{
    // Reports the first of the three files that is absent, or an empty string when all exist.
    for (const char* file : {kwinBinary, portalBinary, kdePortal}) {
        if (!QFileInfo::exists(file))
            return QString("%1 is not installed").arg(file);
    }
    return QString();
}

bool KWinSession::start()
{
    if (!bus.start(SessionBus::StartsServices))
        return false;
    // The installed kwin_wayland carries a file capability (to raise its
    // priority) that a container may refuse to execute; a copy has none.
    const QString copy = folder.filePath("kwin_wayland");
    // QFile::copy fails when the target already exists, so start() works once per instance.
    if (!QFile::copy(kwinBinary, copy))
        return false;
    // The copy is readable and executable by its owner only.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QProcessEnvironment session = environment();
    kwin.setProcessEnvironment(session);
    kwin.setStandardOutputFile(QProcess::nullDevice());
    kwin.setStandardErrorFile(folder.filePath("kwin.log"));
    // The socket name is taken relative to XDG_RUNTIME_DIR from the session environment, which is
    // where waitForSocket looks for it.
    kwin.start(copy, {"--virtual", "--socket", socketName, "--width", "1024", "--height", "768"});
    if (!waitForSocket())
        return false;

    // Back ends the bus starts on demand see the session through the bus's
    // activation environment.
    QProcess update;
    update.setProcessEnvironment(session);
    QStringList variables;
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
                             "QT_QPA_PLATFORM"})
        variables << QString("%1=%2").arg(name, session.value(name));
    update.start("dbus-update-activation-environment", variables);
    if (!update.waitForFinished(10000) || update.exitCode() != 0)
        return false;

    portal.setProcessEnvironment(session);
    portal.setStandardOutputFile(QProcess::nullDevice());
    portal.setStandardErrorFile(folder.filePath("portal.log"));
    portal.start(portalBinary, QStringList());
    // A connection name unique to this folder keeps it apart from other sessions' connections.
    const QString connection = "kwin-session-" + folder.path();
    QDBusConnection watch = QDBusConnection::connectToBus(bus.address(), connection);
    auto owned = [&] { return watch.interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value(); };
    // Stops early if the portal exits, so a failed portal does not cost the full 30 seconds.
    QTRY_LOOP_IMPL(owned() || portal.state() == QProcess::NotRunning, 30000, 50);
    const bool ready = owned();
    // Removes the named connection so that it does not outlive the check.
    QDBusConnection::disconnectFromBus(connection);
    return ready;
}

bool KWinSession::waitForSocket()
{
    const QString socketPath = QDir(runtime).filePath(socketName);
    // Stops early if kwin exits, and the result is then false because the socket never appeared.
    QTRY_LOOP_IMPL(QFileInfo(socketPath).exists() || kwin.state() == QProcess::NotRunning, 30000, 50);
    return QFileInfo(socketPath).exists();
}

QProcessEnvironment KWinSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DISPLAY is removed so that no client falls back to an X display.
    environment.remove("DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("WAYLAND_DISPLAY", QDir(runtime).filePath(socketName));
    environment.insert("XDG_CURRENT_DESKTOP", "KDE");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    return environment;
}
