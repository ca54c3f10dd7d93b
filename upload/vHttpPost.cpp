/*
 * Sends an HTTP/1.1 POST over a plain QTcpSocket and collects the answer. start() connects the
 * socket, either to a web proxy that is given the absolute URL or toward the target host, possibly
 * through a socket-level proxy. After the connection is made, sendMore() queues the prepared head
 * and then the body pieces, and every bytesWritten refills the queue. Incoming bytes collect in
 * received; parseReply() first takes the status and headers, then a chunked, length-bounded or
 * close-delimited body. finish() acts once: it stops the timer, aborts the socket and emits
 * finished, after which the getters hold the result.
 */
#include "vHttpPost.h"

#include <QNetworkProxyFactory>
#include <QTcpSocket>

namespace {
// The socket takes the body in writes of at most this size, with only a few
// of them waiting, so the body is never copied whole.
const qint64 writeSize = 1 << 20;
// sendMore checks this limit before each write of up to 1 MiB, so the queue can reach just under 5
// MiB plus the head.
const qint64 maxQueued = 4 * writeSize;
// A web proxy is spoken to in HTTP itself; any other kind carries the
// connection for us.
bool isWebProxy(const QNetworkProxy& proxy)
{
    return proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy;
}

} // namespace

vHttpPost::vHttpPost(const QNetworkRequest& request, const QList<QByteArray>& body, QObject* parent)
    : QObject(parent)
    , request(request)
    , body(body)
{
    // The total that uploadProgress reports alongside the bytes sent.
    for (const QByteArray& part : body)
        bodySize += part.size();
    stallTimer.setSingleShot(true);
    // A timeout counts as a failed transfer. The timer is started only in start() and by later
    // traffic.
    connect(&stallTimer, &QTimer::timeout, this, [this] { finish(true); });
}

void vHttpPost::start()
{
    socket = new QTcpSocket(this);
    // The head and body are queued only once the connection exists.
    connect(socket, &QTcpSocket::connected, this, &vHttpPost::sendMore);
    connect(socket, &QTcpSocket::bytesWritten, this, &vHttpPost::onBytesWritten);
    connect(socket, &QTcpSocket::readyRead, this, &vHttpPost::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &vHttpPost::onDisconnected);
    // A server may answer and close before taking the whole body (a
    // refusal, say); its answer still counts.
    connect(socket, &QTcpSocket::errorOccurred, this, &vHttpPost::onDisconnected);
    // The timer also covers the connection phase, so a host that never answers is given up on as
    // well.
    connectThroughProxy();
    restartStallTimer();
}

void vHttpPost::connectThroughProxy()
{
    const QUrl url = request.url();
    // Only the first proxy the factory returns is used; an empty list means a direct connection.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    // The head is built here because its request target depends on the proxy. headBytesLeft lets
    // onBytesWritten tell head bytes from body bytes.
    head = requestHead(proxy);
    headBytesLeft = head.size();

    if (isWebProxy(proxy)) {
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(proxy.hostName(), proxy.port());
    } else {
        // The factory's answer stands: DefaultProxy is taken as a direct connection rather than
        // left for the socket to resolve again.
        socket->setProxy(proxy.type() == QNetworkProxy::DefaultProxy ? QNetworkProxy(QNetworkProxy::NoProxy) : proxy);
        socket->connectToHost(url.host(), quint16(url.port(80)));
    }
}

QByteArray vHttpPost::requestHead(const QNetworkProxy& proxy) const
{
    const QUrl url = request.url();
    const bool viaWebProxy = isWebProxy(proxy);
    const QUrl plain = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QByteArray target = viaWebProxy ? plain.toEncoded() : plain.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (!viaWebProxy && plain.hasQuery())
        target += "?" + plain.query(QUrl::FullyEncoded).toUtf8();

    QByteArray text = "POST " + target + " HTTP/1.1\r\nHost: " + plain.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
    for (const QByteArray& name : request.rawHeaderList())
        text += name + ": " + request.rawHeader(name) + "\r\n";
    // Proxy credentials are sent only to a web proxy, as Basic authentication.
    if (viaWebProxy && !proxy.user().isEmpty()) {
        const QByteArray credentials = (proxy.user() + ":" + proxy.password()).toUtf8().toBase64();
        text += "Proxy-Authorization: Basic " + credentials + "\r\n";
    }
    // Asking the server to close lets an answer with neither a length nor chunks end at the close.
    text += "Connection: close\r\n\r\n";
    return text;
}

void vHttpPost::sendMore()
{
    if (done)
        return;
    if (!headQueued) {
        socket->write(head);
        headQueued = true;
    }
    // A 2.5 MiB piece is queued as 1 MiB, 1 MiB and 0.5 MiB. pieceQueued keeps the offset between
    // calls.
    while (pieceIndex < body.size() && socket->bytesToWrite() < maxQueued) {
        const QByteArray& piece = body.at(pieceIndex);
        const qint64 size = qMin(writeSize, piece.size() - pieceQueued);
        socket->write(piece.constData() + pieceQueued, size);
        pieceQueued += size;
        if (pieceQueued == piece.size()) {
            ++pieceIndex;
            pieceQueued = 0;
        }
    }
}

void vHttpPost::onBytesWritten(qint64 count)
{
    // One count can span the end of the head and the start of the body. With 300 head bytes left
    // and count 1000, 300 go to the head and 700 to the body.
    const qint64 ofHead = qMin(count, headBytesLeft);
    headBytesLeft -= ofHead;
    bodySent += count - ofHead;
    restartStallTimer();
    if (count > ofHead)
        emit uploadProgress(bodySent, bodySize);
    sendMore();
}

void vHttpPost::onReadyRead()
{
    received += socket->readAll();
    restartStallTimer();
    parseReply();
}

void vHttpPost::onDisconnected()
{
    // Both disconnected and errorOccurred land here, and the first of them may already have
    // finished the transfer.
    if (done)
        return;
    received += socket->readAll();
    parseReply();
    // Without a length or chunks the body runs until the server closes.
    if (!done)
        finish(!(headParsed && !chunked && contentLength < 0));
}

bool vHttpPost::parseHead()
{
    for (;;) {
        // This loops so that interim 1xx answers are dropped and the final head that follows them
        // is read.
        const int end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = received.left(end).split('\n');
        received.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        // "HTTP/1.1 201 Created" gives 201; a line without a second word gives 0.
        status = statusLine.value(1).toInt();
        if (status >= 100 && status < 200)
            continue; // an interim answer; the real one follows
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "content-length")
                contentLength = value.toLongLong();
            else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                chunked = true;
        }
        // These statuses carry no body, so the reply is complete right after the head.
        if (status == 204 || status == 304)
            contentLength = 0;
        headParsed = true;
        return true;
    }
}

bool vHttpPost::parseChunkedBody()
{
    for (;;) {
        const int lineEnd = received.indexOf("\r\n");
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // A size line "1a;ext=x" gives 26. Extensions after ";" are ignored, and non-hex text
        // fails the whole transfer.
        const qint64 size = received.left(lineEnd).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok) {
            finish(true);
            return false;
        }
        // For "0\r\n\r\n" the search starts at the size line's own CRLF and finds the end at once;
        // trailers push the blank line further on.
        if (size == 0) // the last chunk, then optional trailers and an empty line
            return received.indexOf("\r\n\r\n", lineEnd) >= 0;
        // The code waits until the chunk data and its closing CRLF have both arrived.
        if (received.size() < lineEnd + 2 + size + 2)
            return false;
        reply += received.mid(lineEnd + 2, size);
        received.remove(0, lineEnd + 2 + size + 2);
    }
}

void vHttpPost::parseReply()
{
    // parseHead removes the head from received, leaving only body bytes there.
    if (done || (!headParsed && !parseHead()))
        return;
    if (chunked) {
        if (parseChunkedBody())
            finish(false);
        return;
    }
    reply += received;
    received.clear();
    // Bytes beyond Content-Length are cut off.
    if (contentLength >= 0 && reply.size() >= contentLength) {
        reply.truncate(contentLength);
        finish(false);
    }
}

void vHttpPost::finish(bool hasFailedNow)
{
    if (done)
        return;
    done = true;
    failed = hasFailedNow;
    stallTimer.stop();
    if (socket) {
        // The socket is detached before abort, so the signals that abort raises cannot re-enter
        // this object.
        socket->disconnect(this);
        socket->abort();
    }
    emit finished();
}

void vHttpPost::restartStallTimer()
{
    // A zero timeout means a transfer may stall for any length of time.
    if (request.transferTimeout() > 0)
        stallTimer.start(request.transferTimeout());
}

bool vHttpPost::hasFailed() const
{
    return failed;
}

int vHttpPost::statusCode() const
{
    return status;
}

QByteArray vHttpPost::replyBody() const
{
    return reply;
}
