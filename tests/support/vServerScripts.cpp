/*
 * Runs repository scripts as child processes from the source folder, with input on stdin and
 * output captured, and leaves a detached watchdog shell that cleans up a server left behind when
 * the test process dies. freePort and startOnFreePort pick loopback ports by binding a probe
 * socket to port 0.
 */
#include "vServerScripts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

namespace vServerScripts {

namespace {

// Starting the production stack with a new PostgreSQL cluster takes a while.
const int scriptTimeoutMs = 120000;
const int startAttempts = 3;

} // namespace

QString sourcePath(const QString& relative)
{
    return QString(VSENDER_SOURCE_DIR) + "/" + relative;
}

bool run(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray* output)
{
    QProcess process;
    // Programs run from the source folder whatever the test's working directory is.
    process.setWorkingDirectory(VSENDER_SOURCE_DIR);
    process.start(program, arguments);
    if (!process.waitForStarted(scriptTimeoutMs)) {
        qWarning().noquote() << "cannot run" << program << process.errorString();
        return false;
    }
    process.write(input);
    // Closing stdin gives the program end of input, so a script reading its stdin, as addAccount's
    // does, does not wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(scriptTimeoutMs)) {
        // A hung program is killed and reaped so no process is left running when the QProcess goes
        // out of scope.
        process.kill();
        process.waitForFinished();
        qWarning().noquote() << program << arguments << "did not finish";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << "failed:\n"
                             << process.readAllStandardOutput() + process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

void startWatchdog(const QString& dataDir, const QString& runningMark, const QStringList& stopArguments)
{
    // Positional arguments: $1 the test's pid, $2 the data folder, $3 the mark; after shift 3,
    // "$@" is start-server.sh followed by stopArguments. The loop ends when the process is gone or
    // the mark removed, and only the first case still finds the mark.
    const QString script = "mark=\"$2/$3\"; shift 3; "
                           "while kill -0 \"$pid\" 2>/dev/null && [ -f \"$mark\" ]; do sleep 1; done; "
                           "if [ -f \"$mark\" ]; then bash \"$@\" >/dev/null 2>&1; rm -rf \"$data\"; fi";
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList arguments = QStringList{"-c", "pid=$1; data=$2; " + script, "watchdog", pid, dataDir, runningMark,
                                              sourcePath("scripts/start-server.sh")}
                                  + stopArguments;
    // A session of its own, so that whatever ends this process's group spares it.
    if (!QProcess::startDetached("setsid", QStringList{"bash"} + arguments))
        QProcess::startDetached("bash", arguments);
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes on return, freeing the port for the caller; 0 means no loopback port could
    // be bound.
    return probe.serverPort();
}

bool startOnFreePort(const std::function<bool(quint16)>& startOn)
{
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        const quint16 port = freePort();
        // A failed probe still uses up one of the three attempts.
        if (port != 0 && startOn(port))
            return true;
    }
    return false;
}

bool addAccount(const QString& dataDir, const QString& name, const QString& passkey)
{
    // The passkey goes in as UTF-8 bytes on stdin, not as an argument.
    return run("php", {sourcePath("server/accounts.php"), "--data", dataDir, "add", name, "-"}, passkey.toUtf8());
}

} // namespace vServerScripts
