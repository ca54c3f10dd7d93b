/*
 * A single-threaded HTTP test server whose behaviour decides what follows a request: answer,
 * reset, trickle, hold the answer, hold the body unread, answer before the body, close at once, or
 * refuse connections. readFrom parses each socket's buffered bytes into a Request, records it,
 * emits requestReceived and dispatches by behaviour. A reply comes from the target's raw reply,
 * else the general raw reply, else a canned status and body. Held sockets are kept as QPointers,
 * so any deleted meanwhile are skipped when answerHeld() or releaseBody() resumes them.
 */
#include "vRawHttpServer.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

QByteArray RawHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& field : headers) {
        // The name is matched case-insensitively; the first match wins, and an absent field gives
        // an empty array.
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

RawHttpServer::RawHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(this);
            // The socket's buffer is dropped when it is destroyed, so a later socket at the same
            // address starts empty.
            connect(socket, &QObject::destroyed, this, [this, socket] { buffers.remove(socket); });
            if (behaviour == CloseWithoutAnswer) {
                // CloseWithoutAnswer closes each accepted connection without reading any request.
                socket->close();
                continue;
            }
            // Small, so that a socket not read from holds the client back.
            if (behaviour == HoldBody)
                socket->setReadBufferSize(64 * 1024);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
}

QByteArray RawHttpServer::head(qint64 length, const QByteArray& status, const QByteArray& fields)
{
    QByteArray head = "HTTP/1.1 " + status + "\r\n" + fields;
    // A negative length leaves out Content-Length, so the body ends when the connection closes.
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

QByteArray RawHttpServer::response(const QByteArray& body)
{
    return head(body.size()) + body;
}

QByteArray RawHttpServer::redirect(const QByteArray& location)
{
    return head(0, "302 Found", "Location: " + location + "\r\n");
}

bool RawHttpServer::listen()
{
    // After the first listen, listeningPort holds the bound port, so listening again after Refuse
    // reuses that same port.
    if (!server.listen(QHostAddress::LocalHost, listeningPort))
        return false;
    listeningPort = server.serverPort();
    return true;
}

quint16 RawHttpServer::port() const
{
    return listeningPort;
}

QString RawHttpServer::address() const
{
    return QString("127.0.0.1:%1").arg(port());
}

void RawHttpServer::setReply(int replyStatus, const QByteArray& replyBody)
{
    status = replyStatus;
    body = replyBody;
}

void RawHttpServer::setRawReply(const QByteArray& bytes)
{
    rawReply = bytes;
}

void RawHttpServer::setRawReplyFor(const QByteArray& target, const QByteArray& bytes)
{
    rawReplyByTarget.insert(target, bytes);
}

void RawHttpServer::holdAfter(const QByteArray& target, int bytes)
{
    holdAfterByTarget.insert(target, bytes);
}

void RawHttpServer::setBehaviour(Behaviour b)
{
    behaviour = b;
    // holding is cleared so that the new behaviour applies to the next reads.
    holding = false;
    if (behaviour == Refuse)
        server.close();
    else if (!server.isListening())
        listen();
}

void RawHttpServer::setTrickle(const QByteArray& piece)
{
    tricklePiece = piece;
}

bool RawHttpServer::isHoldingBody() const
{
    return holding;
}

void RawHttpServer::releaseBody()
{
    behaviour = Answer;
    holding = false;
    const QList<QPointer<QTcpSocket>> waiting = heldBodies;
    heldBodies.clear();
    for (const QPointer<QTcpSocket>& socket : waiting) {
        if (!socket)
            continue;
        // A read buffer size of 0 lifts the limit, so the rest of the body can be read.
        socket->setReadBufferSize(0);
        readFrom(socket);
    }
}

QList<RawHttpServer::Request> RawHttpServer::requests() const
{
    return received;
}

bool RawHttpServer::waitForRequests(int count, int timeoutMs)
{
    // Polls every 20 ms while processing events, so signals from the sockets are delivered during
    // the wait.
    QTRY_LOOP_IMPL(received.size() >= count, timeoutMs, 20);
    return received.size() >= count;
}

void RawHttpServer::readFrom(QTcpSocket* socket)
{
    if (holding)
        return;
    // Once a request line has arrived, the socket is parked with its data unread. holding then
    // stops readFrom for every socket until releaseBody.
    if (behaviour == HoldBody && socket->canReadLine()) {
        holding = true;
        heldBodies.append(socket);
        return;
    }
    // Appended in place: a body of many megabytes comes in many reads.
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    request.headerBlock = buffer.left(headerEnd);
    const QList<QByteArray> lines = request.headerBlock.split('\n');
    // "POST /up HTTP/1.1" gives method POST and target /up.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // Lines are split on '\n', so each still ends in '\r' until trimmed. Lines without a colon
    // after their first character are skipped.
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    if (behaviour == AnswerBeforeBody) {
        // Answer at once, then keep draining what the client still sends, as
        // servers do so that their answer is not lost to a reset.
        buffer.clear();
        // The answered property keeps it to one recorded request per connection; later bytes are
        // read and dropped.
        if (socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        received.append(request);
        emit requestReceived();
        socket->write(rawReply);
        return;
    }
    // A missing or non-numeric Content-Length counts as 0.
    const int length = request.header("Content-Length").toInt();
    // For example, with the blank line at 100 and a length of 20, the buffer needs 124 bytes
    // before the request is complete.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    // Bytes past the body are dropped when the buffer is cleared.
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // The target is kept on the socket because answer() may run later, from answerHeld.
    socket->setProperty("target", request.target);
    received.append(request);
    emit requestReceived();
    if (behaviour == Answer)
        answer(socket);
    else if (behaviour == Reset)
        reset(socket);
    else if (behaviour == Trickle)
        trickle(socket);
    else
        held.append(socket);
}

void RawHttpServer::answerHeld()
{
    const QList<QPointer<QTcpSocket>> waiting = held;
    held.clear();
    for (const QPointer<QTcpSocket>& socket : waiting) {
        if (!socket)
            continue;
        // A socket held partway through its reply by holdAfter gets the rest and is closed; other
        // sockets get their whole answer now.
        if (socket->property("rest").isValid()) {
            socket->write(socket->property("rest").toByteArray());
            socket->disconnectFromHost();
        } else {
            answer(socket);
        }
    }
}

void RawHttpServer::answer(QTcpSocket* socket)
{
    const QByteArray target = socket->property("target").toByteArray();
    const QByteArray raw = rawReplyByTarget.value(target, rawReply);
    const int part = holdAfterByTarget.value(target, -1);
    // With holdAfter("/a", 10) and a 30-byte reply, 10 bytes go now and the other 20 go on
    // answerHeld.
    if (!raw.isEmpty() && part >= 0) {
        socket->write(raw.left(part));
        socket->setProperty("rest", raw.mid(part));
        held.append(socket);
        return;
    }
    if (!raw.isEmpty()) {
        socket->write(raw);
        socket->disconnectFromHost();
        return;
    }
    // With a status of 503 the status line reads "HTTP/1.1 503 Canned".
    socket->write(head(body.size(), QByteArray::number(status) + " Canned", "Content-Type: text/plain\r\n") + body);
    socket->disconnectFromHost();
}

void RawHttpServer::trickle(QTcpSocket* socket)
{
    socket->write(rawReply);
    auto* timer = new QTimer(socket);
    // Every 20 ms another piece is written; the timer dies with the socket, and this path never
    // closes the connection.
    connect(timer, &QTimer::timeout, socket, [this, socket] { socket->write(tricklePiece); });
    timer->start(20);
}

// Closed with no lingering: the system answers with a reset, not a close.
void RawHttpServer::reset(QTcpSocket* socket)
{
    // Linger on with a zero timeout.
    const linger now = {1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
}
