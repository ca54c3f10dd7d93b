/*
 * Wraps scripts/start-server.sh --production. start() tries free ports through startOnFreePort and
 * registers a watchdog on the stack's nginx pid file; stop() runs the script's --stop mode. The
 * running flag turns repeated start and stop calls into no-ops, and the destructor calls stop. All
 * stack files live under data/ inside the temporary folder.
 */
#include "vProductionStack.h"

#include "vServerScripts.h"

#include <QDebug>
#include <QFile>

using namespace vServerScripts;


ProductionStack::ProductionStack(const QString& engine)
    : engine(engine)
{
    // Others may enter the folder, not list it: as root, PostgreSQL runs as
    // the user postgres and must reach its cluster inside.
    QFile::setPermissions(data.path(), QFile::permissions(data.path()) | QFileDevice::ExeOther);
}

ProductionStack::~ProductionStack()
{
    stop();
}

bool ProductionStack::start()
{
    if (running)
        return true;
    if (!data.isValid()) {
        qWarning() << "ProductionStack: no temporary data folder";
        return false;
    }
    // The port is recorded only when the script succeeds on it.
    running = startOnFreePort([this](quint16 port) { return startOn(port); });
    return running;
}

bool ProductionStack::startOn(quint16 candidate)
{
    const QStringList arguments{sourcePath("scripts/start-server.sh"), "--production", "--database", engine,
                                "--port", QString::number(candidate), "--data", dataDir()};
    if (!run("bash", arguments))
        return false;
    port = candidate;
    // The watchdog is registered only after a successful start, with the same --stop arguments
    // that stop() uses.
    startWatchdog(dataDir(), "stack/nginx.pid", {"--production", "--stop", "--data", dataDir()});
    return true;
}

void ProductionStack::stop()
{
    if (!running)
        return;
    // running is cleared whatever the script returns, so a later start() runs the script again.
    run("bash", {sourcePath("scripts/start-server.sh"), "--production", "--stop", "--data", dataDir()});
    running = false;
}

QString ProductionStack::address() const
{
    return QString("https://127.0.0.1:%1").arg(port);
}

QString ProductionStack::dataDir() const
{
    return data.path() + "/data";
}

QString ProductionStack::caFile() const
{
    return dataDir() + "/ca.pem";
}

bool ProductionStack::addAccount(const QString& name, const QString& passkey)
{
    return vServerScripts::addAccount(dataDir(), name, passkey);
}
