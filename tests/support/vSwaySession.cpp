/*
 * Runs a headless sway compositor on its own session bus, as an unprivileged user when the test is
 * root, and lets the test act as a Wayland client of it through environment(): swaymsg, wl-copy,
 * wl-paste, grim and another window. start writes the config and sway's environment, waits for its
 * IPC and Wayland sockets and, with a bar, for the tray host; the other methods need a started
 * session. The destructor stops the helper window, the clipboard owner and then sway.
 */
#include "vSwaySession.h"

#include "vTestData.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

// The user sway runs as when the test is root: one the system knows, as the
// bus asks the system for a user's groups.
const char* const swayUser = "65534";

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool findWindow(const QJsonObject& node, const QString& title)
{
    // Depth-first over tiled and floating children; the first visible node with exactly this name
    // ends the search.
    if (node.value("name").toString() == title && node.value("visible").toBool())
        return true;
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            if (findWindow(child.toObject(), title))
                return true;
        }
    }
    return false;
}

} // namespace

SwaySession::SwaySession()
    : runtime(folder.filePath("runtime"))
{
    // sway's user passes through the folder to its own ones.
    QFile::setPermissions(folder.path(), ownerOnly | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // The test's own runtime folder, kept apart from sway's and owner-only.
    QFile::setPermissions(ownRuntime.path(), ownerOnly);
}

SwaySession::~SwaySession()
{
    // Clients stop before the compositor they are connected to.
    vTestData::stopProcess(window);
    vTestData::stopProcess(copier);
    vTestData::stopProcess(sway);
}

QString SwaySession::missing()
{
    // Only the first absent program is named.
    for (const char* program : {"sway", "swaybar", "swaymsg", "wl-copy", "wl-paste", "weston-flower", "setpriv"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QString("%1 is not installed").arg(program);
    }
    return QString();
}

bool SwaySession::start(bool withBar)
{
    // OpenToAllUsers because sway may run under another user id below.
    if (!bus.start(SessionBus::OpenToAllUsers))
        return false;
    QDir(folder.path()).mkdir("runtime");
    QDir(folder.path()).mkdir("home");
    // Owner-only, as XDG_RUNTIME_DIR must be.
    QFile::setPermissions(runtime, ownerOnly);
    const QString home = folder.filePath("home");
    // One headless output at 1024x768; the bar, when asked for, shows tray icons on every output
    // and a status command that prints nothing.
    QString config = "output HEADLESS-1 resolution 1024x768\n";
    if (withBar)
        config += "bar {\n    tray_output *\n    status_command true\n}\n";
    vTestData::writeFile(folder.filePath("home/config"), config.toUtf8());

    QStringList swayCommand = {"sway", "-c", folder.filePath("home/config")};
    if (geteuid() == 0) {
        // As root, sway's runtime, home and config go to that user first, so sway can still use
        // them after giving up root; a failed chown ends start.
        for (const QString& path : {runtime, home, folder.filePath("home/config")}) {
            if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                return false;
        }
        // setpriv sets the real and effective user and group ids and drops all supplementary
        // groups before running sway.
        swayCommand = QStringList{"setpriv", "--reuid=" + QString(swayUser), "--regid=" + QString(swayUser),
                                  "--clear-groups"}
            + swayCommand;
    }
    // Built from scratch: of the test's environment only PATH reaches sway.
    QProcessEnvironment swayEnvironment;
    swayEnvironment.insert("PATH", qEnvironmentVariable("PATH"));
    swayEnvironment.insert("HOME", home);
    swayEnvironment.insert("XDG_RUNTIME_DIR", runtime);
    // Headless backend, no input devices and the software renderer, so sway needs no display
    // hardware.
    swayEnvironment.insert("WLR_BACKENDS", "headless");
    swayEnvironment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    swayEnvironment.insert("WLR_RENDERER", "pixman");
    swayEnvironment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    sway.setProcessEnvironment(swayEnvironment);
    sway.setStandardOutputFile(QProcess::nullDevice());
    sway.setStandardErrorFile(folder.filePath("sway.log"));
    // The program is setpriv when root, otherwise sway.
    const QString program = swayCommand.takeFirst();
    sway.start(program, swayCommand);
    // SWAYSOCK stays empty until the IPC socket exists, since environment() looks for it in the
    // runtime folder.
    auto ready = [&] { return !environment().value("SWAYSOCK").isEmpty() && QFileInfo::exists(runtime + "/wayland-1"); };
    // Waits up to 30 s, polling every 50 ms; a sway that exits stops the wait.
    QTRY_LOOP_IMPL(ready() || sway.state() == QProcess::NotRunning, 30000, 50);
    return ready() && (!withBar || waitForTray());
}

// Programs decide on a D-Bus tray when they start: only once swaybar has
// registered as the tray's host.
bool SwaySession::waitForTray()
{
    const QString connection = "sway-tray-" + folder.path();
    // A connection of its own, removed again before returning.
    QDBusConnection watch = QDBusConnection::connectToBus(bus.address(), connection);
    auto hosted = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierWatcher") << QString("IsStatusNotifierHostRegistered");
        // A failed call has no arguments, so hosted() then reads false.
        return watch.call(get).arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    // Polls every 100 ms for up to 30 s.
    QTRY_LOOP_IMPL(hosted() || sway.state() == QProcess::NotRunning, 30000, 100);
    const bool ready = hosted();
    QDBusConnection::disconnectFromBus(connection);
    return ready;
}

QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY, clients cannot fall back to an X server.
    environment.remove("DISPLAY");
    // Clients get the test's own runtime folder; WAYLAND_DISPLAY below is a full path, so they
    // still reach sway's socket.
    environment.insert("XDG_RUNTIME_DIR", ownRuntime.path());
    environment.insert("WAYLAND_DISPLAY", runtime + "/wayland-1");
    // QDir::System is needed to list sockets; the first match is taken, and none yet leaves
    // SWAYSOCK empty.
    const QStringList sockets = QDir(runtime).entryList({"sway-ipc.*.sock"}, QDir::System);
    environment.insert("SWAYSOCK", sockets.isEmpty() ? QString() : runtime + "/" + sockets.first());
    environment.insert("XDG_CURRENT_DESKTOP", "sway");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    return environment;
}

QByteArray SwaySession::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // sway answers late on a busy machine, above all while it changes an
    // output's scale.
    if (!process.waitForFinished(30000))
        vTestData::stopProcess(process);
    return process.readAllStandardOutput();
}

QByteArray SwaySession::clipboard(const QString& type) const
{
    // --no-newline keeps the content byte for byte.
    return run("wl-paste", {"--no-newline", "--type", type});
}

bool SwaySession::copy(const QByteArray& content, const QString& type)
{
    // Only one copier runs; a new copy replaces the previous clipboard owner.
    vTestData::stopProcess(copier);
    copier.setProcessEnvironment(environment());
    // --foreground keeps wl-copy attached, so copier serves the clipboard until it is stopped.
    QStringList arguments = {"--foreground"};
    if (!type.isEmpty())
        arguments << "--type" << type;
    copier.start("wl-copy", arguments);
    if (!copier.waitForStarted(5000))
        return false;
    // The content goes in through stdin and closing it marks its end; with an empty type wl-copy
    // decides the type itself.
    copier.write(content);
    copier.closeWriteChannel();
    return true;
}

bool SwaySession::openOtherWindow()
{
    window.setProcessEnvironment(environment());
    window.start("weston-flower", QStringList());
    // Waits only for the process to start, not for its window to appear; hasWindow can check for
    // that.
    return window.waitForStarted(5000);
}

bool SwaySession::hasWindow(const QString& title) const
{
    // Unparseable output gives an empty object, so no window is found.
    const QJsonObject tree = QJsonDocument::fromJson(run("swaymsg", {"-r", "-t", "get_tree"})).object();
    return findWindow(tree, title);
}

bool SwaySession::command(const QString& command) const
{
    // swaymsg -r prints a JSON array with one result per command; every one must report success,
    // and an empty or unreadable answer counts as failure. Example: "a; b" needs two successes.
    const QJsonArray results = QJsonDocument::fromJson(run("swaymsg", {"-r", command})).array();
    for (const QJsonValue& result : results) {
        if (!result.toObject().value("success").toBool())
            return false;
    }
    return !results.isEmpty();
}

bool SwaySession::showBackground(const QImage& picture, const QString& output)
{
    // Read by swaybg, which runs as sway's user.
    const QString file = folder.filePath(QString("home/background-%1.png").arg(output));
    vTestData::writeFile(file, vTestData::pngOf(picture));
    // Readable by everyone, as sway's user may differ from the test's.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // center places the picture unscaled in the middle of the output.
    return command(QString("output %1 bg %2 center").arg(output, file));
}

QImage SwaySession::screenshot(const QString& output) const
{
    QStringList arguments;
    if (!output.isEmpty())
        arguments << "-o" << output;
    // "-" makes grim write the PNG to stdout and -o limits it to one output; a failed run yields a
    // null image.
    return QImage::fromData(run("grim", arguments << "-"), "PNG");
}
