#include "vServerGet.h"

#include "vImageServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The number of redirects that led to a request travels with it.
const QNetworkRequest::Attribute redirectCount = QNetworkRequest::User;

QNetworkReply* send(QNetworkAccessManager* manager, const QUrl& url, int redirects)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(redirectCount, redirects);
    return manager->get(request);
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

} // namespace

QNetworkReply* vServerGet::get(QNetworkAccessManager* manager, const QString& path)
{
    return send(manager, vImageServer::requestUrl(path), 0);
}

vServerGet::Outcome vServerGet::follow(QNetworkReply* reply, QNetworkReply** next)
{
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return Arrived;
    const int redirects = reply->request().attribute(redirectCount).toInt() + 1;
    if (redirects > maxRedirects || !isWebAddress(target))
        return Refused;
    QNetworkReply* followUp = send(reply->manager(), target, redirects);
    if (next)
        *next = followUp;
    return Redirected;
}

QPixmap vServerGet::pictureOf(QNetworkReply* reply, Outcome outcome)
{
    QPixmap picture;
    if (outcome == Arrived)
        picture.loadFromData(reply->readAll());
    return picture;
}

QString vServerGet::pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
