#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// The bundled PHP reference image server, started on a free loopback port
// with a temporary data folder of its own and stopped again on destruction.
class ReferenceServer
{
public:
    ReferenceServer();
    ~ReferenceServer();

    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // Starts the server and returns once it answers requests.
    bool start();
    void stop();
    bool isRunning() const;

    // "127.0.0.1:<port>", the form of the serverAddress setting.
    QString address() const;
    quint16 port() const;
    QString dataDir() const;

    bool addAccount(const QString& name, const QString& passkey);
    // What the server recorded of each upload, oldest first: id, time,
    // author, account, gallery, autoConvert, size, type, filename.
    QList<QJsonObject> uploadRecords();

private:
    bool startOn(quint16 candidate);

    QTemporaryDir data;
    quint16 serverPort = 0;
    bool running = false;
};
