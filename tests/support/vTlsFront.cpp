/*
 * Ends TLS on loopback and relays the plain bytes to an upstream TCP port. listen loads the
 * certificate and the key, then binds to a port the system picks. Each accepted connection gets a
 * QSslSocket toward the client and a child QTcpSocket toward upstream, and bytes are copied both
 * ways between them.
 */
#include "vTlsFront.h"

#include <QFile>
#include <QSslSocket>

bool TlsFront::listen(quint16 upstreamPort, const QString& certificateFile, const QString& keyFile)
{
    upstream = upstreamPort;
    QFile certificateData(certificateFile);
    QFile keyData(keyFile);
    if (!certificateData.open(QIODevice::ReadOnly) || !keyData.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(certificateData.readAll(), QSsl::Pem);
    key = QSslKey(keyData.readAll(), QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    // Port 0 lets the system choose a free port, which address then reports.
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

QString TlsFront::address() const
{
    return QString("127.0.0.1:%1").arg(serverPort());
}

void TlsFront::incomingConnection(qintptr descriptor)
{
    auto* client = new QSslSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        delete client;
        return;
    }
    client->setLocalCertificate(certificate);
    client->setPrivateKey(key);
    client->setPeerVerifyMode(QSslSocket::VerifyNone);
    // The upstream socket is a child of the client socket, so deleting the client also deletes it.
    auto* server = new QTcpSocket(client);
    // Upstream is dialled only once the handshake has completed.
    connect(client, &QSslSocket::encrypted, server, [this, server] {
        server->connectToHost(QHostAddress::LocalHost, upstream);
    });
    // Bytes that arrive before upstream is connected stay in the client's buffer, and the
    // connected handler below flushes them.
    connect(client, &QSslSocket::readyRead, server, [client, server] {
        if (server->state() == QAbstractSocket::ConnectedState)
            server->write(client->readAll());
    });
    connect(server, &QTcpSocket::connected, client, [client, server] { server->write(client->readAll()); });
    connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, &QSslSocket::disconnectFromHost);
    connect(client, &QSslSocket::disconnected, client, &QObject::deleteLater);
    // A client that gives up on the handshake just goes away.
    connect(client, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), client, [] {});
    client->startServerEncryption();
}
