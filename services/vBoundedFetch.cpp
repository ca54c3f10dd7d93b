/*
 * Every fetch is built and sent by a factory. The reply's signals feed checkAnnouncedLength,
 * takeArrived and replyFinished. Every way out passes through end, which records the outcome once,
 * stops the deadline, drops the reply and emits finished. followRedirect reuses send for each hop.
 * Picture decoding is separate and reads from any device.
 */
#include "vBoundedFetch.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Shared by all fetches made afterwards; each fetch reads it once, in its constructor.
int deadlineMs = 120000;

// The most the network layer holds for a reply before the fetch has taken
// it out: beyond this it stops reading from the connection.
const qint64 pieceSize = 64 * 1024;

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty();
}

} // namespace

qint64 vBoundedFetch::capOf(Kind kind)
{
    switch (kind) {
    case Answer:
        return 64 * 1024;
    case List:
        return 1024 * 1024;
    case Picture:
        return 16 * 1024 * 1024;
    }
    // Reached only for a value outside the enum; a cap of zero refuses any non-empty body.
    return 0;
}

int vBoundedFetch::deadline()
{
    return deadlineMs;
}

void vBoundedFetch::setDeadline(int milliseconds)
{
    deadlineMs = milliseconds;
}

vBoundedFetch* vBoundedFetch::get(QNetworkAccessManager* manager, const QUrl& url, Kind kind, Redirects redirects,
                                  QObject* parent)
{
    auto* fetch = new vBoundedFetch(manager, QNetworkRequest(url), kind, redirects, parent);
    fetch->send(url);
    return fetch;
}

vBoundedFetch* vBoundedFetch::post(QNetworkAccessManager* manager, const QNetworkRequest& request,
                                   const QByteArray& body, Kind kind, QObject* parent)
{
    auto* fetch = new vBoundedFetch(manager, request, kind, KeepRedirects, parent);
    fetch->isPost = true;
    fetch->postBody = body;
    fetch->send(request.url());
    return fetch;
}

vBoundedFetch::vBoundedFetch(QNetworkAccessManager* manager, const QNetworkRequest& request, Kind kind,
                             Redirects redirects, QObject* parent)
    : QObject(parent)
    , manager(manager)
    , request(request)
    , cap(capOf(kind))
    , redirects(redirects)
{
    deadlineTimer.setSingleShot(true);
    // The timer starts before the first send and is never restarted by a redirect, so 120000 ms
    // covers the whole chain.
    connect(&deadlineTimer, &QTimer::timeout, this, [this] { end(Refused); });
    deadlineTimer.start(deadlineMs);
}

vBoundedFetch::~vBoundedFetch()
{
    dropReply();
}

void vBoundedFetch::send(const QUrl& url)
{
    // A redirect gets a request of its own: nothing of the first one is
    // carried to another address.
    QNetworkRequest next = redirectsFollowed == 0 ? request : QNetworkRequest(url);
    // Redirects come back as ordinary replies, so followRedirect can apply its hop limit and
    // scheme check.
    next.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt would inflate a compressed piece whole, however large it grows,
    // before the cap could be looked at.
    next.setRawHeader("Accept-Encoding", "identity");
    reply = isPost ? manager->post(next, postBody) : manager->get(next);
    reply->setReadBufferSize(pieceSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &vBoundedFetch::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &vBoundedFetch::takeArrived);
    connect(reply, &QNetworkReply::finished, this, &vBoundedFetch::replyFinished);
    if (redirectsFollowed == 0)
        connect(reply, &QNetworkReply::downloadProgress, this, &vBoundedFetch::downloadProgress);
}

void vBoundedFetch::checkAnnouncedLength()
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over the cap ends the fetch before any body is read: 70000 bytes against
    // the 65536 of an Answer is refused.
    if (length.isValid() && length.toLongLong() > cap)
        end(Refused);
}

void vBoundedFetch::takeArrived()
{
    received += reply->readAll();
    if (received.size() > cap)
        end(Refused);
}

void vBoundedFetch::replyFinished()
{
    // This picks up bytes that arrived after the last readyRead. They may pass the cap and end the
    // fetch, hence the check that follows.
    takeArrived();
    if (outcome != Running)
        return;
    httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With KeepRedirects, a redirect reply is judged like any other answer and keeps its own
    // status.
    if (redirects == FollowRedirects && followRedirect())
        return;
    end(reply->error() == QNetworkReply::NoError ? Arrived : Broken);
}

// True when the reply was a redirect: followed, or refused.
bool vBoundedFetch::followRedirect()
{
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return false;
    // With maxRedirects 5, the sixth redirect in a row is refused, as is any target that is
    // relative or not http(s).
    if (++redirectsFollowed > maxRedirects || !isWebAddress(target)) {
        end(Refused);
        return true;
    }
    dropReply();
    // The cap applies to each hop's body alone, not to their sum.
    received.clear();
    send(target);
    return true;
}

void vBoundedFetch::end(Outcome how)
{
    // The first outcome is final: a timeout after finishing, or a later error, changes nothing.
    if (outcome != Running)
        return;
    outcome = how;
    deadlineTimer.stop();
    if (how == Refused)
        received = QByteArray();
    dropReply();
    emit finished();
}

void vBoundedFetch::dropReply()
{
    if (!reply)
        return;
    QNetworkReply* old = reply;
    reply = nullptr;
    // Disconnecting before the abort keeps the signals that abort emits from re-entering this
    // fetch.
    old->disconnect(this);
    if (old->isRunning())
        old->abort();
    old->deleteLater();
}

QImage vBoundedFetch::picture() const
{
    QBuffer buffer;
    buffer.setData(received);
    buffer.open(QIODevice::ReadOnly);
    return pictureFrom(&buffer);
}

QImage vBoundedFetch::pictureFrom(QIODevice* device, const QSize& fitInto)
{
    QImageReader reader(device);
    const QSize size = reader.size();
    // The size comes from the header alone: 5000 x 4000 is 20 million pixels, above the 16,777,216
    // limit, so nothing is decoded.
    if (!size.isValid() || qint64(size.width()) * size.height() > maxPicturePixels)
        return QImage();
    if (fitInto.isValid() && (size.width() > fitInto.width() || size.height() > fitInto.height()))
        reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}
