#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server that records every request byte for byte and
// answers with a canned reply, or misbehaves on purpose.
class RawHttpServer : public QObject
{
    Q_OBJECT

public:
    // Refuse stops listening, so that connections to the same address are
    // refused until another behaviour is set. Trickle answers with the raw
    // reply and then sends the trickle piece again and again, every few
    // milliseconds. HoldBody reads a request's head, then stops reading until
    // releaseBody(), and answers like Answer once the body is complete.
    // Reset reads a whole request and then resets the connection.
    enum Behaviour { Answer, AnswerBeforeBody, NeverAnswer, CloseWithoutAnswer, Refuse, Trickle, HoldBody, Reset };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray headerBlock;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
    };

    explicit RawHttpServer(QObject* parent = nullptr);

    // Raw answers for setRawReply and setRawReplyFor. A negative length
    // leaves out Content-Length: the body then ends with the connection.
    static QByteArray head(qint64 length, const QByteArray& status = "200 OK", const QByteArray& fields = QByteArray());
    static QByteArray response(const QByteArray& body);
    static QByteArray redirect(const QByteArray& location);

    bool listen();
    quint16 port() const;
    QString address() const;

    void setReply(int status, const QByteArray& body);
    // Answers with exactly these bytes, then closes; empty for the canned reply.
    void setRawReply(const QByteArray& bytes);
    // Answers requests for exactly this target (path and query) with these
    // bytes, then closes, whatever the other replies are.
    void setRawReplyFor(const QByteArray& target, const QByteArray& bytes);
    void setBehaviour(Behaviour behaviour);
    void setTrickle(const QByteArray& piece);
    void releaseBody();
    // True once HoldBody has seen the head of a request.
    bool isHoldingBody() const;
    // Answers for this target stop after the first bytes until answerHeld().
    void holdAfter(const QByteArray& target, int bytes);

    // Answers, with the current reply, every request kept so far by
    // NeverAnswer, and sends the rest of every answer held by holdAfter.
    void answerHeld();

    QList<Request> requests() const;
    bool waitForRequests(int count, int timeoutMs = 10000);

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket);
    void trickle(QTcpSocket* socket);
    void reset(QTcpSocket* socket);

    QTcpServer server;
    quint16 listeningPort = 0;
    QList<Request> received;
    QHash<QTcpSocket*, QByteArray> buffers;
    QList<QPointer<QTcpSocket>> held;
    int status = 200;
    QByteArray body;
    QByteArray rawReply;
    QHash<QByteArray, QByteArray> rawReplyByTarget;
    QByteArray tricklePiece;
    QHash<QByteArray, int> holdAfterByTarget;
    Behaviour behaviour = Answer;
    bool holding = false;
    QList<QPointer<QTcpSocket>> heldBodies;
};
