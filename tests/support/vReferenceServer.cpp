/*
 * Runs the bundled PHP server through scripts/start-server.sh in a private temporary data folder,
 * trying fresh loopback ports, and reads back what it stored with server/database.php. start picks
 * a port and arms a watchdog that stops the server if the test process dies without stopping it;
 * stop and the destructor shut it down before the data folder goes.
 */
#include "vReferenceServer.h"

#include "vServerScripts.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vServerScripts;


ReferenceServer::ReferenceServer() = default;

ReferenceServer::~ReferenceServer()
{
    // Runs before the data folder member is destroyed, so the stop script still finds the folder.
    stop();
}

bool ReferenceServer::start()
{
    // A second start keeps the running server and its port.
    if (running)
        return true;
    if (!data.isValid()) {
        qWarning() << "ReferenceServer: no temporary data folder";
        return false;
    }
    running = startOnFreePort([this](quint16 port) { return startOn(port); });
    return running;
}

bool ReferenceServer::startOn(quint16 candidate)
{
    const QStringList arguments{sourcePath("scripts/start-server.sh"), "--host", "127.0.0.1",
                                "--port", QString::number(candidate), "--data", data.path()};
    if (!run("bash", arguments))
        return false;
    serverPort = candidate;
    // The watchdog acts only while server.pid is still in the folder, that is when this process
    // ended without stop.
    startWatchdog(data.path(), "server.pid", {"--stop", "--data", data.path()});
    return true;
}

void ReferenceServer::stop()
{
    if (!running)
        return;
    run("bash", {sourcePath("scripts/start-server.sh"), "--stop", "--data", data.path()});
    // running is cleared even when the stop script fails, so a later start launches anew.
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
    return vServerScripts::addAccount(dataDir(), name, passkey);
}

QList<QJsonObject> ReferenceServer::uploadRecords()
{
    QByteArray exported;
    // A failing export gives an empty list; output that is not a JSON object with an "uploads"
    // array gives one too.
    if (!run("php", {sourcePath("server/database.php"), "--data", data.path(), "export"}, QByteArray(), &exported))
        return {};
    QList<QJsonObject> records;
    for (const QJsonValue& record : QJsonDocument::fromJson(exported).object().value("uploads").toArray())
        records << record.toObject();
    return records;
}
