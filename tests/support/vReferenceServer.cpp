#include "vReferenceServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

namespace {

const int scriptTimeoutMs = 30000;
const int startAttempts = 5;

QString sourcePath(const QString& relative)
{
    return QString(VSENDER_SOURCE_DIR) + "/" + relative;
}

// Runs a helper to its end; its output goes to the test log when it fails,
// else its standard output to *output when asked for.
bool run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
         QByteArray* output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(VSENDER_SOURCE_DIR);
    process.start(program, arguments);
    if (!process.waitForStarted(scriptTimeoutMs)) {
        qWarning().noquote() << "ReferenceServer: cannot run" << program << process.errorString();
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(scriptTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning().noquote() << "ReferenceServer:" << program << arguments << "did not finish";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "ReferenceServer:" << program << arguments << "failed:\n"
                             << process.readAllStandardOutput() + process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Stops the server and removes its data folder once this process has ended
// without stop(), for instance killed by a test timeout. It quits by itself
// when the server was stopped normally (the pid file is gone).
void startWatchdog(const QString& dataDir)
{
    const QString script =
        "while kill -0 \"$1\" 2>/dev/null && [ -f \"$2/server.pid\" ]; do sleep 1; done; "
        "if [ -f \"$2/server.pid\" ]; then bash \"$3\" --stop --data \"$2\" >/dev/null 2>&1; rm -rf \"$2\"; fi";
    const QStringList arguments{"-c", script, "watchdog", QString::number(QCoreApplication::applicationPid()),
                                dataDir, sourcePath("scripts/start-server.sh")};
    // A session of its own, so that whatever ends this process's group spares it.
    if (!QProcess::startDetached("setsid", QStringList{"bash"} + arguments))
        QProcess::startDetached("bash", arguments);
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

ReferenceServer::ReferenceServer() = default;

ReferenceServer::~ReferenceServer()
{
    stop();
}

bool ReferenceServer::start()
{
    if (running)
        return true;
    if (!data.isValid()) {
        qWarning() << "ReferenceServer: no temporary data folder";
        return false;
    }
    // Another process may take the probed port before the server binds it.
    for (int attempt = 0; attempt < startAttempts && !running; ++attempt)
        running = startOn(freePort());
    return running;
}

bool ReferenceServer::startOn(quint16 candidate)
{
    if (candidate == 0)
        return false;
    const QStringList arguments{sourcePath("scripts/start-server.sh"), "--host", "127.0.0.1",
                                "--port", QString::number(candidate), "--data", data.path()};
    if (!run("bash", arguments))
        return false;
    serverPort = candidate;
    startWatchdog(data.path());
    return true;
}

void ReferenceServer::stop()
{
    if (!running)
        return;
    run("bash", {sourcePath("scripts/start-server.sh"), "--stop", "--data", data.path()});
    running = false;
}

bool ReferenceServer::isRunning() const
{
    return running;
}

QString ReferenceServer::address() const
{
    return QString("127.0.0.1:%1").arg(serverPort);
}

quint16 ReferenceServer::port() const
{
    return serverPort;
}

QString ReferenceServer::dataDir() const
{
    return data.path();
}

bool ReferenceServer::addAccount(const QString& name, const QString& passkey)
{
    // The passkey goes through stdin, so it never shows in a process list.
    return run("php", {sourcePath("server/accounts.php"), "--data", data.path(), "add", name, "-"},
               passkey.toUtf8());
}

QList<QJsonObject> ReferenceServer::uploadRecords()
{
    QByteArray exported;
    if (!run("php", {sourcePath("server/database.php"), "--data", data.path(), "export"}, QByteArray(), &exported))
        return {};
    QList<QJsonObject> records;
    for (const QJsonValue& record : QJsonDocument::fromJson(exported).object().value("uploads").toArray())
        records << record.toObject();
    return records;
}
