/*
 * Each request this manager creates first passes its URL to vTrustStore, then is created by Qt's
 * own manager as usual.
 */
#include "vNetworkAccessManager.h"

#include "vTrustStore.h"

QNetworkReply* vNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    vTrustStore::applyBefore(request.url());
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}
