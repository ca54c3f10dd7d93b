#pragma once

#include <QNetworkAccessManager>

// The program's network access manager: makes Qt trust the certificates the
// program trusts (vTrustStore) just before its first request that may need
// TLS, rather than at start, so that a program at rest does not load and
// set up the TLS library. Redirects are followed by making a new request,
// so they come through here as well.
class vNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};
