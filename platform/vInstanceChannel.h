#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLocalSocket;

// Where the running instance of the current user on the current desktop
// waits for later starts: a local server that only this user can reach. It
// holds a bounded number of connections, and it keeps listening whatever an
// accept runs into, so no flood of connections can take the place away.
class vInstanceChannel : public QObject
{
    Q_OBJECT

public:
    // The most connections held at once; a new one beyond them displaces
    // the oldest.
    static const int maxConnections = 32;

    // The local server's name (a socket path or a pipe name); empty when
    // there is no place only this user can reach.
    static QString serverName();
    // The lock file that decides which of several starts becomes the
    // running instance; beside the server, so just as private.
    static QString lockPath();

    explicit vInstanceChannel(QObject* parent = nullptr);
    ~vInstanceChannel() override;

    // Listens at name, taking the place of whatever a dead instance left
    // there: the caller holds the lock.
    bool listen(const QString& name);
    QString errorString() const;

signals:
    // Another start of the current user connected. The socket stays the
    // channel's, which aborts it once maxConnections newer ones came;
    // delete it when done with it.
    void connected(QLocalSocket* socket);

private:
    void acceptPending();
    // Takes an accepted connection in, making room for it first.
    void admit(QLocalSocket* socket);
    // Aborts the connection held longest; false when none is held.
    bool dropOldest();

    QList<QLocalSocket*> held;
    // How the operating system listens differs per platform.
    struct Private;
    Private* d;
};
