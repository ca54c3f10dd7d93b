/*
 * Reads the bundle path from SSL_CERT_FILE and, once, before the first request that is not plain
 * http, makes that bundle Qt's only trusted authorities.
 */
#include "vTrustStore.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <atomic>

QString vTrustStore::caFile()
{
    return qEnvironmentVariable("SSL_CERT_FILE");
}

void vTrustStore::applyToQt()
{
#ifndef QT_NO_SSL
    const QString file = caFile();
    if (file.isEmpty())
        return;
    // Only the named bundle counts: an unreadable one trusts nothing.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(file, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);
#endif
}

void vTrustStore::applyBefore(const QUrl& url)
{
    static std::atomic<bool> applied{false};
    // exchange() sets the flag and returns its old value, so only the first caller goes on; a
    // plain http URL returns before touching the flag.
    if (url.scheme() == "http" || applied.exchange(true))
        return;
    applyToQt();
}
