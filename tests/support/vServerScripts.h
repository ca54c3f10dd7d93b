#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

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

// Calls startOn with free ports until it succeeds, a few times at most:
// another process may take a probed port before the server binds it.
bool startOnFreePort(const std::function<bool(quint16)>& startOn);

// Adds an account with server/accounts.php to the server of a data folder;
// the passkey goes through stdin, so it never shows in a process list.
bool addAccount(const QString& dataDir, const QString& name, const QString& passkey);

} // namespace vServerScripts
