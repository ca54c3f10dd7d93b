#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QThread>

class QTcpServer;
class QTcpSocket;

// A loopback HTTP server on a thread of its own, for answers no honest
// server sends: bodies without end, sent as fast as the connection takes
// them or a piece at a time, slowly. On its own thread it keeps sending
// while the program under test is busy, and it keeps count of what it sent
// on each connection and of whether the program let go of it.
class HostileHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        QByteArray start; // head and first bytes, sent at once
        QByteArray piece; // then sent again and again, unless empty
        int intervalMs = 0; // between pieces; 0: as fast as they are taken
    };

    struct Connection
    {
        QByteArray target;
        qint64 bytesSent = 0; // of the body and head, as taken by the connection
        bool ended = false;
    };

    // What the two ends' socket buffers on loopback may take on top of what
    // the client reads (send buffer 4 MiB, receive buffer up to 32 MiB).
    static const qint64 socketBuffers = 40 * 1024 * 1024;

    HostileHttpServer();
    ~HostileHttpServer() override;

    bool listen();
    QString address() const;

    // Requests for this target (path and query) get this answer; all other
    // requests get a 404.
    void setAnswer(const QByteArray& target, const Answer& answer);
    // A 200 head without a length and first, then piece without end.
    static Answer endless(const QByteArray& first, const QByteArray& piece, int intervalMs = 0);
    // Exactly these bytes, then the end of the connection.
    static Answer fixed(const QByteArray& bytes);

    QList<Connection> connections() const;
    // Waits until every connection made for target has ended; for an
    // endless answer, that is when the client let go of it.
    bool waitUntilEnded(const QByteArray& target, int timeoutMs);

private:
    void start(QTcpSocket* socket);
    void readRequest(QTcpSocket* socket);
    void sendMore(QTcpSocket* socket);
    Connection& recordOf(QTcpSocket* socket);

    QThread thread;
    QObject worker; // lives on the thread, and so do the server and sockets
    QTcpServer* server = nullptr;
    quint16 port = 0;
    mutable QMutex mutex;
    QHash<QByteArray, Answer> answers;
    QList<Connection> records;
    QHash<QTcpSocket*, int> recordIndex;
};

Q_DECLARE_METATYPE(HostileHttpServer::Answer)
