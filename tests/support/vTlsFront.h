#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// A TLS endpoint on a free loopback port in front of a plain TCP server on
// loopback: every connection is decrypted and passed on as it is, both ways.
class TlsFront : public QTcpServer
{
    Q_OBJECT

public:
    bool listen(quint16 upstreamPort, const QString& certificateFile, const QString& keyFile);
    // "127.0.0.1:<port>".
    QString address() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 upstream = 0;
    QSslCertificate certificate;
    QSslKey key;
};
