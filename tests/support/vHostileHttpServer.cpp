/*
 * Runs a TCP server on a worker thread and answers each HTTP request with a canned head, then
 * either closes, repeats a piece on a timer, or tops up the send queue whenever the client takes
 * bytes. The server and its sockets live on the worker thread. The test thread reaches them only
 * through blocking queued calls, and reads the shared answers and records under the mutex. Each
 * accepted socket gets a record whose position is kept in recordIndex, so later signals can update
 * that record's target, bytes sent and end.
 */
#include "vHostileHttpServer.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Bytes kept queued on a connection that takes all it is given.
const qint64 queued = 1024 * 1024;

} // namespace

HostileHttpServer::HostileHttpServer()
{
    worker.moveToThread(&thread);
    thread.start();
}

HostileHttpServer::~HostileHttpServer()
{
    // Deleting the server on its own thread, before that thread stops, also deletes the sockets,
    // which nextPendingConnection makes its children.
    QMetaObject::invokeMethod(
        &worker, [this] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

bool HostileHttpServer::listen()
{
    bool listening = false;
    // Blocks until the worker thread has created and bound the server, so listening and port are
    // set when this returns. The server is created there so that it and its sockets belong to that
    // thread.
    QMetaObject::invokeMethod(
        &worker,
        [this, &listening] {
            server = new QTcpServer(&worker);
            connect(server, &QTcpServer::newConnection, server, [this] {
                while (QTcpSocket* socket = server->nextPendingConnection())
                    start(socket);
            });
            listening = server->listen(QHostAddress::LocalHost);
            // serverPort() gives 0 when listen failed, and address() then shows port 0.
            port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

QString HostileHttpServer::address() const
{
    return QString("127.0.0.1:%1").arg(port);
}

void HostileHttpServer::setAnswer(const QByteArray& target, const Answer& answer)
{
    QMutexLocker lock(&mutex);
    // A later call for the same target replaces the earlier answer.
    answers.insert(target, answer);
}

HostileHttpServer::Answer HostileHttpServer::endless(const QByteArray& first, const QByteArray& piece, int intervalMs)
{
    Answer answer;
    answer.start =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + first;
    answer.piece = piece;
    // At full speed pieces go out in large writes.
    while (intervalMs == 0 && answer.piece.size() < 64 * 1024)
        answer.piece += piece;
    answer.intervalMs = intervalMs;
    return answer;
}

HostileHttpServer::Answer HostileHttpServer::fixed(const QByteArray& bytes)
{
    Answer answer;
    // With an empty piece, readRequest closes the connection right after writing these bytes.
    answer.start = bytes;
    return answer;
}

QList<HostileHttpServer::Connection> HostileHttpServer::connections() const
{
    QMutexLocker lock(&mutex);
    return records;
}

bool HostileHttpServer::waitUntilEnded(const QByteArray& target, int timeoutMs)
{
    // True only when at least one connection asked for target and every such connection has ended.
    // A target that nobody requested never counts as ended, so the wait then runs to its timeout.
    const auto ended = [this, &target] {
        QMutexLocker lock(&mutex);
        bool any = false;
        for (const Connection& connection : records) {
            if (connection.target != target)
                continue;
            if (!connection.ended)
                return false;
            any = true;
        }
        return any;
    };
    // Polls every 20 ms while processing events, until ended() is true or the timeout passes.
    QTRY_LOOP_IMPL(ended(), timeoutMs, 20);
    return ended();
}

HostileHttpServer::Connection& HostileHttpServer::recordOf(QTcpSocket* socket)
{
    // The caller must hold the mutex. value() gives 0 for a socket that start() never registered.
    return records[recordIndex.value(socket)];
}

void HostileHttpServer::start(QTcpSocket* socket)
{
    {
        QMutexLocker lock(&mutex);
        // The index is taken before the append, so it is the new record's position. Records are
        // never removed, so the index stays valid.
        recordIndex.insert(socket, records.size());
        records.append(Connection());
    }
    // The socket is the context object, so these handlers run on the worker thread and go away
    // with the socket.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 written) {
        {
            QMutexLocker lock(&mutex);
            // bytesWritten counts bytes the system has taken from the socket, and each report is
            // followed by a top-up.
            recordOf(socket).bytesSent += written;
        }
        sendMore(socket);
    });
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        QMutexLocker lock(&mutex);
        // Set when the peer closes or our own disconnectFromHost completes.
        recordOf(socket).ended = true;
    });
}

void HostileHttpServer::readRequest(QTcpSocket* socket)
{
    // Once an answer has started, later bytes are read and dropped so they do not pile up in the
    // socket.
    if (socket->property("answering").toBool()) {
        socket->readAll();
        return;
    }
    // The request is gathered across reads in a property until the blank line that ends the head
    // arrives.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    socket->setProperty("answering", true);
    // The target is the second word of the request line: "GET /a?b=1 HTTP/1.1" gives "/a?b=1", and
    // a line without one gives an empty target.
    const QByteArray target = request.left(request.indexOf("\r\n")).split(' ').value(1);

    Answer answer;
    {
        QMutexLocker lock(&mutex);
        recordOf(socket).target = target;
        // Unknown targets get a 404 with an empty piece, so the connection is closed after the
        // head.
        answer = answers.value(target, fixed("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    }
    socket->write(answer.start);
    if (answer.piece.isEmpty()) {
        socket->disconnectFromHost();
    } else if (answer.intervalMs > 0) {
        // The timer is parented to the socket and dies with it; slow pieces are written whatever
        // is already queued.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, answer] { socket->write(answer.piece); });
        timer->start(answer.intervalMs);
    } else {
        // Stored on the socket so that the bytesWritten handler can keep refilling it.
        socket->setProperty("fullSpeedPiece", answer.piece);
        sendMore(socket);
    }
}

// Keeps a connection fed at full speed, without queueing more than a little.
void HostileHttpServer::sendMore(QTcpSocket* socket)
{
    const QByteArray piece = socket->property("fullSpeedPiece").toByteArray();
    if (piece.isEmpty() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Writes whole pieces until at least 1 MiB is queued; with 64 KiB pieces and an empty queue,
    // that takes 16 writes.
    while (socket->bytesToWrite() < queued)
        socket->write(piece);
}
