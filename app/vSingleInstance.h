#pragma once

#include "vCommandLine.h"
#include "vInstanceChannel.h"

#include <QObject>

#include <memory>

class QLocalSocket;
class QLockFile;

// One running program per user and desktop. The first start becomes the
// running instance and listens on a private local socket; a later start hands
// its command over to it and ends, so there is never a second tray icon or a
// second set of hotkey grabs.
class vSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum Role {
        Running,    // this process is the running instance
        HandedOver, // the running instance took the command; this one ends
        Alone,      // no private place to meet: runs without the guard
        Failed      // another start holds the guard but never answered
    };

    explicit vSingleInstance(QObject* parent = nullptr);
    ~vSingleInstance() override;

    // Becomes the running instance or hands the command over, waiting up to
    // timeoutMs for a start that is still coming up.
    Role start(const vCommand& command, int timeoutMs = 20000);
    QString errorText() const { return error; }

signals:
    // A command from a later start; emitted from the event loop, after that
    // start was answered.
    void commandReceived(const vCommand& command);

private:
    // Dropped: the instance closed the connection unanswered, as it does with
    // the oldest ones under a flood of them.
    enum Delivery { Delivered, NobodyListens, Dropped, NoAnswer };

    Delivery handOver(const QString& serverName, const vCommand& command, int timeoutMs);
    bool listen(const QString& serverName);
    void accept(QLocalSocket* socket);
    void readFrom(QLocalSocket* socket);

    std::unique_ptr<QLockFile> lock;
    vInstanceChannel channel;
    QString error;
};
