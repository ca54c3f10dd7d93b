/*
 * Turns paths into image-server fetches that follow redirects, and percent-encodes text so that
 * "a/b" stays one segment as "a%2Fb".
 */
#include "vServerGet.h"

#include "vImageServer.h"

#include <QUrl>

vBoundedFetch* vServerGet::get(QNetworkAccessManager* manager, const QString& path, vBoundedFetch::Kind kind,
                               QObject* parent)
{
    return vBoundedFetch::get(manager, vImageServer::requestUrl(path), kind, vBoundedFetch::FollowRedirects, parent);
}

QString vServerGet::pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
