#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The helpers the tests' servers share: running the repository's scripts,
// cleaning up after a killed test, picking ports.
namespace vServerScripts {

QString sourcePath(const QString& relative);

// Runs a program from the source folder to its end; its output goes to the
// test log when it fails, else its standard output to *output when asked for.
bool run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
         QByteArray* output = nullptr);

// Runs scripts/start-server.sh with stopArguments and removes dataDir once
// this process has ended while dataDir/runningMark still exists, for
// instance when a test timeout killed it. It quits by itself once the mark
// is gone (the server was stopped normally).
void startWatchdog(const QString& dataDir, const QString& runningMark, const QStringList& stopArguments);

// A loopback port nobody listens on right now.
quint16 freePort();

} // namespace vServerScripts
