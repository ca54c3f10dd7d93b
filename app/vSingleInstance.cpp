/*
 * Decides at startup whether this process becomes the listening instance or passes its command to
 * one that is already running. start first tries to deliver the command over the local socket. If
 * nobody listens, it takes the lock file and listens itself; if another start holds the lock, it
 * retries every 50 ms until the deadline. The listener reads one JSON line per connection, answers
 * ok or refused, closes the connection and emits the decoded command on a later turn of the event
 * loop.
 */
#include "vSingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

namespace {

// A command travels as one line of JSON; anything longer is not ours.
const int maxMessageSize = 64 * 1024;
// A connection that never sends a full line is aborted after five seconds, so it cannot hold its
// socket open.
const int idleConnectionMs = 5000;
const QByteArray accepted = "ok\n";
const QByteArray refused = "refused\n";

QByteArray encode(const vCommand& command)
{
    QJsonObject object;
    object.insert("hotKey", command.hotKey);
    object.insert("file", command.file);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Only what a command line of ours can ask for is taken.
bool decode(const QByteArray& line, vCommand* command)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return false;
    command->hotKey = document.object().value("hotKey").toString();
    command->file = document.object().value("file").toString();
    // A command carries either a hotkey or a file, never both, and a relative path is refused.
    if (!command->hotKey.isEmpty() && !vCommandLine::isVerbHotKey(command->hotKey))
        return false;
    if (!command->file.isEmpty() && (!command->hotKey.isEmpty() || !QDir::isAbsolutePath(command->file)))
        return false;
    return true;
}

} // namespace

vSingleInstance::vSingleInstance(QObject* parent)
    : QObject(parent)
{
    connect(&channel, &vInstanceChannel::connected, this, &vSingleInstance::accept);
}

vSingleInstance::~vSingleInstance() = default;

vSingleInstance::Role vSingleInstance::start(const vCommand& command, int timeoutMs)
{
    const QString serverName = vInstanceChannel::serverName();
    const QString lockPath = vInstanceChannel::lockPath();
    if (serverName.isEmpty() || lockPath.isEmpty()) {
        error = tr("No private folder to meet other starts of vSender in; running on its own.");
        return Alone;
    }
    lock.reset(new QLockFile(lockPath));
    // The lock lasts as long as the running instance; only a dead owner
    // makes it stale.
    lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(timeoutMs);
    forever {
        switch (handOver(serverName, command, int(deadline.remainingTime()))) {
        case Delivered:
            return HandedOver;
        case NoAnswer:
            error = tr("The running vSender did not answer.");
            return Failed;
        case NobodyListens:
        // With no listener, or with one that dropped the connection, the lock decides who listens
        // next.
        case Dropped:
            break;
        }
        if (lock->tryLock(0))
            return listen(serverName) ? Running : Alone;
        if (lock->error() != QLockFile::LockFailedError) {
            error = tr("Cannot take the lock %1; running on its own.").arg(lockPath);
            return Alone;
        }
        // Another start holds the lock and is about to listen.
        if (deadline.hasExpired()) {
            error = tr("Another start of vSender is under way but does not answer.");
            return Failed;
        }
        QThread::msleep(50);
    }
}

vSingleInstance::Delivery vSingleInstance::handOver(const QString& serverName, const vCommand& command,
                                                    int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // Connecting waits at most one second even when the deadline is longer, so an absent listener
    // is found out quickly.
    if (!socket.waitForConnected(qMin(timeoutMs, 1000)))
        return NobodyListens;
    socket.write(encode(command));
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired())
            return NoAnswer;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return socket.state() == QLocalSocket::ConnectedState ? NoAnswer : Dropped;
    }
    // Anything other than exactly the ok line, refused included, counts as no answer.
    return socket.readLine() == accepted ? Delivered : NoAnswer;
}

bool vSingleInstance::listen(const QString& serverName)
{
    // Holding the lock, a socket left there belongs to a dead instance.
    if (channel.listen(serverName))
        return true;
    error = tr("Cannot listen on %1: %2; running on its own.").arg(serverName, channel.errorString());
    return false;
}

void vSingleInstance::accept(QLocalSocket* socket)
{
    // The socket deletes itself once the peer or the abort timer closes it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    QTimer::singleShot(idleConnectionMs, socket, &QLocalSocket::abort);
    readFrom(socket);
}

void vSingleInstance::readFrom(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // Until a newline arrives, the bytes stay buffered; past maxMessageSize the connection is
        // aborted instead of waiting for more.
        if (socket->bytesAvailable() > maxMessageSize)
            socket->abort();
        return;
    }
    vCommand command;
    const bool understood = decode(socket->readLine(maxMessageSize), &command);
    socket->write(understood ? accepted : refused);
    socket->disconnectFromServer();
    // The start that sent it is answered before the command runs: it may
    // open a modal window.
    if (understood)
        QTimer::singleShot(0, this, [this, command] { emit commandReceived(command); });
}
