#pragma once

#include <QString>
#include <QTemporaryDir>

// The production stack (nginx, PHP-FPM and SQLite or PostgreSQL) started by
// scripts/start-server.sh --production on a free loopback port with a
// temporary data folder of its own, and stopped again on destruction.
class ProductionStack
{
public:
    // "sqlite" or "postgresql".
    explicit ProductionStack(const QString& engine);
    ~ProductionStack();

    ProductionStack(const ProductionStack&) = delete;
    ProductionStack& operator=(const ProductionStack&) = delete;

    // Starts the stack and returns once it answers requests.
    bool start();
    void stop();

    // "https://127.0.0.1:<port>", the form of the serverAddress setting.
    QString address() const;
    QString dataDir() const;
    // The certificate authority of the stack's certificate.
    QString caFile() const;

    bool addAccount(const QString& name, const QString& passkey);

private:
    bool startOn(quint16 candidate);

    QString engine;
    QTemporaryDir data;
    quint16 port = 0;
    bool running = false;
};
