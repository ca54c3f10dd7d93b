#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// A plain-HTTP POST of a body held in memory, written from this thread
// straight into the socket in large pieces. The body may come as several
// consecutive byte arrays, so that a large picture is sent where it lies.
//
// Qt's network access hands a request body to its own network thread in
// 16 KiB steps, each a round trip between two threads; for pictures of a
// few hundred megabytes that costs more than the transfer itself.
class vHttpPost : public QObject
{
    Q_OBJECT

public:
    // The request's raw headers go out in their order, after Host; its
    // transfer timeout, when set, aborts a transfer that stops moving.
    vHttpPost(const QNetworkRequest& request, const QList<QByteArray>& body, QObject* parent = nullptr);

    void start();

    // True when no complete answer arrived: refused, broken or stalled.
    bool hasFailed() const;
    int statusCode() const;
    QByteArray replyBody() const;

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    QByteArray requestHead(const QNetworkProxy& proxy) const;
    void connectThroughProxy();
    void sendMore();
    void onBytesWritten(qint64 count);
    void onReadyRead();
    void onDisconnected();
    void parseReply();
    bool parseHead();
    bool parseChunkedBody();
    void finish(bool failed);
    void restartStallTimer();

    QNetworkRequest request;
    QList<QByteArray> body;
    qint64 bodySize = 0;
    QTcpSocket* socket = nullptr;
    QTimer stallTimer;
    QByteArray head;
    bool headQueued = false;
    qint64 headBytesLeft = 0;
    qint64 bodySent = 0;
    int pieceIndex = 0;     // the body piece being queued
    qint64 pieceQueued = 0; // how much of it is queued

    QByteArray received;
    bool headParsed = false;
    int status = 0;
    bool chunked = false;
    qint64 contentLength = -1;
    QByteArray reply;
    bool done = false;
    bool failed = false;
};
