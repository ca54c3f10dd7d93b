/*
 * Runs PipeWire, the chosen portal back ends and xdg-desktop-portal as child processes with a
 * private home, runtime and portal folder, all on the sway session's bus. startParts starts them
 * in dependency order, waiting for each to be ready before the next, and keeps every process in
 * parts so that logs() can report on them and the destructor stop them. A named D-Bus connection,
 * used by onBus, watches for their bus names.
 */
#include "vSwayPortals.h"

#include "vSwaySession.h"
#include "vTestData.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace {

const char* const installedPortals = "/usr/share/xdg-desktop-portal/portals";
const char* const wlrBackEnd = "/usr/libexec/xdg-desktop-portal-wlr";
const char* const gtkBackEnd = "/usr/libexec/xdg-desktop-portal-gtk";
const char* const portal = "/usr/libexec/xdg-desktop-portal";

} // namespace

SwayPortals::~SwayPortals()
{
    // The portal first, then what it uses.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        vTestData::stopProcess(**part);
    // Empty only when startParts never ran.
    if (!busConnection.isEmpty())
        QDBusConnection::disconnectFromBus(busConnection);
}

QString SwayPortals::missing()
{
    // Returns only the first absent program, checking the fixed paths for being executable and
    // PipeWire on PATH.
    for (const char* program : {wlrBackEnd, gtkBackEnd, portal}) {
        if (!QFileInfo(program).isExecutable())
            return QString("%1 is not installed").arg(program);
    }
    if (QStandardPaths::findExecutable("pipewire").isEmpty())
        return "pipewire is not installed";
    return QString();
}

bool SwayPortals::start(const SwaySession& session, BackEnds backEnds)
{
    if (startParts(session, backEnds))
        return true;
    qWarning().noquote() << "The desktop portal did not start:\n" + logs();
    return false;
}

bool SwayPortals::startParts(const SwaySession& session, BackEnds backEnds)
{
    environment = session.environment();
    // The folder path makes the connection name unique per instance, since Qt shares named
    // connections across the whole process.
    busConnection = "sway-portals-" + folder.path();
    QDBusConnection::connectToBus(session.busAddress(), busConnection);
    // Folders of their own, so that nothing of the machine's user's
    // settings or state takes part.
    for (const char* name : {"home", "runtime", "portals"})
        QDir(folder.path()).mkdir(name);
    // Owner-only access, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(folder.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner);
    environment.insert("HOME", folder.filePath("home"));
    // With these unset, the parts fall back to folders under the new HOME.
    environment.remove("XDG_CONFIG_HOME");
    environment.remove("XDG_DATA_HOME");
    environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    // The portal then sees only the .portal files copied into this folder below.
    environment.insert("XDG_DESKTOP_PORTAL_DIR", folder.filePath("portals"));

    const QString pipewireSocket = folder.filePath("runtime/pipewire-0");
    // PipeWire counts as ready once its socket appears in the new runtime folder; it comes first
    // because the wlroots back end needs it.
    if (!startPart("pipewire", {}, [&] { return QFileInfo::exists(pipewireSocket); }))
        return false;
    if (backEnds & Wlroots) {
        QFile::copy(QString(installedPortals) + "/wlr.portal", folder.filePath("portals/wlr.portal"));
        const auto ready = [&] { return onBus("org.freedesktop.impl.portal.desktop.wlr"); };
        if (!startPart(wlrBackEnd, {"--loglevel=DEBUG"}, ready))
            return false;
    }
    if (backEnds & Gtk) {
        QFile::copy(QString(installedPortals) + "/gtk.portal", folder.filePath("portals/gtk.portal"));
        if (!startPart(gtkBackEnd, {}, [&] { return onBus("org.freedesktop.impl.portal.desktop.gtk"); }))
            return false;
    }
    // The portal comes last so its back ends are already on the bus when it starts.
    return startPart(portal, {}, [&] { return onBus("org.freedesktop.portal.Desktop"); });
}

bool SwayPortals::startPart(const QString& program, const QStringList& arguments, const std::function<bool()>& ready)
{
    // The process joins parts before it starts, so even one that fails is logged and stopped.
    parts.push_back(std::make_unique<QProcess>());
    QProcess& part = *parts.back();
    part.setProcessEnvironment(environment);
    part.setProcessChannelMode(QProcess::MergedChannels);
    // Both channels go to a log named after the program's file name, for example
    // xdg-desktop-portal-wlr.log.
    part.setStandardOutputFile(folder.filePath(QFileInfo(program).fileName() + ".log"));
    part.start(program, arguments);
    if (!part.waitForStarted(10000))
        return false;
    // Polls every 50 ms for up to 20 s until the part is ready or has exited.
    QTRY_LOOP_IMPL(ready() || part.state() == QProcess::NotRunning, 20000, 50);
    // A part that got ready but then exited counts as failed.
    if (ready() && part.state() == QProcess::Running)
        return true;
    // Whether it ended, and how.
    part.waitForFinished(1000);
    return false;
}

bool SwayPortals::onBus(const QString& name) const
{
    // Asks the bus daemon whether the name has an owner; a failed call reads as false.
    return QDBusConnection(busConnection).interface()->isServiceRegistered(name).value();
}

QString SwayPortals::logs() const
{
    QString text;
    for (const auto& part : parts) {
        // Parts still running add no line.
        if (part->error() == QProcess::FailedToStart)
            text += QString("%1 did not start: %2\n").arg(part->program(), part->errorString());
        else if (part->state() == QProcess::NotRunning && part->exitStatus() == QProcess::CrashExit)
            text += QString("%1 was killed by signal %2\n").arg(part->program()).arg(part->exitCode());
        else if (part->state() == QProcess::NotRunning)
            text += QString("%1 ended with status %2\n").arg(part->program()).arg(part->exitCode());
    }
    for (const QString& log : QDir(folder.path()).entryList({"*.log"}, QDir::Files)) {
        QFile file(folder.filePath(log));
        file.open(QIODevice::ReadOnly);
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // Keeps the last 15 pieces of the split text: a log split into 40 pieces keeps pieces 25
        // to 39.
        text += QString("--- %1\n%2\n").arg(log, lines.mid(qMax(0, lines.size() - 15)).join('\n'));
    }
    return text;
}
