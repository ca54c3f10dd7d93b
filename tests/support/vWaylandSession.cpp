#include "vWaylandSession.h"

#include "vTestData.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using vTestData::stopProcess;

namespace {

// Polls every 50 ms for up to 20 s, processing events, until the process has a whole line to read
// or has exited; returns false when no line came.
bool waitForLine(QProcess& process, QByteArray* line)
{
    QTRY_LOOP_IMPL(process.canReadLine() || process.state() == QProcess::NotRunning, 20000, 50);
    if (!process.canReadLine())
        return false;
    *line = process.readLine().trimmed();
    return true;
}

} // namespace

WaylandSession::WaylandSession()
{
    static int count = 0;
    // The pid keeps concurrent test processes apart and the counter keeps sessions within one
    // process apart: the second session in process 4242 gets "vsender-test-4242-2".
    socket = QString("vsender-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++count);
    // Each session has its own named connection, so several sessions can be open at the same time.
    connectionName = "portal-control-" + socket;
    // Access is limited to the owner, as is expected of an XDG runtime folder.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

WaylandSession::~WaylandSession()
{
    // Clients stop before the compositor they use: first the wl-copy process, then the portal, and
    // weston last.
    QDBusConnection::disconnectFromBus(connectionName);
    stopProcess(copier);
    stopProcess(portal);
    stopProcess(weston);
}

bool WaylandSession::start(const QStringList& portalInterfaces, bool compositor)
{
    interfaces = portalInterfaces;
    if (compositor && !startCompositor())
        return false;
    if (!bus.start())
        return false;
    address = bus.address();
    // control calls go through this named connection.
    QDBusConnection::connectToBus(address, connectionName);
    return interfaces.isEmpty() || startPortal();
}

bool WaylandSession::startCompositor()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    weston.setProcessEnvironment(environment);
    // Its log is long and says nothing about the program under test.
    weston.setStandardOutputFile(QProcess::nullDevice());
    weston.setStandardErrorFile(QProcess::nullDevice());
    // The X11 back end draws into the X server named by the inherited DISPLAY.
    weston.start("weston", {"--backend=x11-backend.so", "--socket=" + socket, "--idle-time=0", "--no-config",
                            "--width=1024", "--height=640"});
    const QString socketPath = runtime.filePath(socket);
    // Ready once the socket file appears; gives up after 30 s, or sooner if weston exits.
    QTRY_LOOP_IMPL(QFileInfo(socketPath).exists() || weston.state() == QProcess::NotRunning, 30000, 50);
    return QFileInfo(socketPath).exists();
}

bool WaylandSession::startPortal()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    portal.setProcessEnvironment(environment);
    // The portal's errors appear in the test log, while its standard output is kept for the
    // readiness line.
    portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal.start(QCoreApplication::applicationDirPath() + "/vsender_portal_standin",
                 {"--interfaces", interfaces.join(',')});
    QByteArray line;
    return waitForLine(portal, &line) && line == "ready";
}

QProcessEnvironment WaylandSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY, the client cannot use the X server that weston itself draws into.
    environment.remove("DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    // A full path, so that the program may keep a runtime folder of its own.
    environment.insert("WAYLAND_DISPLAY", runtime.filePath(socket));
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    return environment;
}

QVariant WaylandSession::control(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/control", "org.vsender.test.Portal", method);
    call.setArguments(arguments);
    // Blocks for up to 10 s waiting for the portal's answer.
    const QDBusMessage reply = QDBusConnection(connectionName).call(call, QDBus::Block, 10000);
    // value(0) is an invalid QVariant when the reply has no arguments, so the list getters then
    // return empty lists.
    return reply.arguments().value(0);
}

void WaylandSession::setScreenshot(const QString& behaviour, uint code, const QString& uri)
{
    control("SetScreenshot", {behaviour, code, uri});
}

void WaylandSession::activate(const QString& shortcutId)
{
    control("Activate", {shortcutId});
}

void WaylandSession::setBindAnswer(uint code, int count)
{
    control("SetBindAnswer", {code, count});
}

QStringList WaylandSession::sessionTokens()
{
    return control("SessionTokens").toStringList();
}

QStringList WaylandSession::bindings()
{
    return control("Bindings").toStringList();
}

QStringList WaylandSession::portalCalls()
{
    return control("Calls").toStringList();
}

QString WaylandSession::clipboardText() const
{
    QProcess paste;
    paste.setProcessEnvironment(environment());
    paste.start("wl-paste", {"--no-newline", "--type", "text/plain;charset=utf-8"});
    // A wl-paste that is still running after 5 s is killed, and whatever it had printed is
    // returned.
    if (!paste.waitForFinished(5000)) {
        paste.kill();
        paste.waitForFinished(5000);
    }
    return QString::fromUtf8(paste.readAllStandardOutput());
}

bool WaylandSession::copyText(const QString& text)
{
    // Only one copier is kept, so the previous clipboard owner is ended first.
    stopProcess(copier);
    copier.setProcessEnvironment(environment());
    // --foreground keeps wl-copy as this QProcess's child, so stopProcess can end it; "--" keeps
    // text that starts with a dash from being read as an option.
    copier.start("wl-copy", {"--foreground", "--", text});
    // This only shows that wl-copy launched, not that it already owns the clipboard.
    return copier.waitForStarted(5000);
}
