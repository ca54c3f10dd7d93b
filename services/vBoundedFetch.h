#pragma once

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// One request to the image server or the account service whose answer is
// bounded, so that no server can make the program hold more than a little:
// - the body may hold at most the cap of its kind; it is taken out of the
//   reply as it arrives, a small piece at a time, and the transfer ends as
//   soon as the cap is passed (or at once when the announced length passes
//   it); compressed answers are not asked for, so what arrives is what counts;
// - the request, with every redirect it leads to, has one deadline;
// - redirects, where followed, are followed by hand: a target is taken as it
//   stands, not resolved against the old address, only http:// and https://
//   targets are followed, and at most maxRedirects in a row.
// A fetch that passes a bound, or meets a redirect it does not follow, has
// failed: its body is empty. It reports finished() once, and is then the
// owner's to delete (deleteLater()).
class vBoundedFetch : public QObject
{
    Q_OBJECT

public:
    enum Kind {
        Answer,  // an account-service answer or a gallery answer
        List,    // the recent-uploads list
        Picture  // a thumbnail or a preview
    };
    enum Redirects { KeepRedirects, FollowRedirects };

    static const int maxRedirects = 5;
    // Thumbnails and previews are shown at their own size in small windows:
    // as many pixels as a 4096 x 4096 picture hold twice a 4K screen, and
    // take 64 MiB once decoded. Anything larger is refused from its header,
    // before a single row is decoded.
    static const qint64 maxPicturePixels = qint64(4096) * 4096;

    static qint64 capOf(Kind kind);
    // The deadline of every fetch, in milliseconds.
    static int deadline();
    static void setDeadline(int milliseconds);

    // Starts a GET or a POST through manager; the fetch is a child of parent.
    static vBoundedFetch* get(QNetworkAccessManager* manager, const QUrl& url, Kind kind, Redirects redirects,
                              QObject* parent);
    static vBoundedFetch* post(QNetworkAccessManager* manager, const QNetworkRequest& request,
                               const QByteArray& body, Kind kind, QObject* parent);
    ~vBoundedFetch() override;

    // True once an answer arrived whole, within the bounds and without a
    // network error (its HTTP status may still be an error).
    bool arrived() const { return outcome == Arrived; }
    int status() const { return httpStatus; }
    // The body as it arrived; empty when a bound was passed.
    QByteArray body() const { return received; }
    // The body as a picture; null when it is none or too large.
    QImage picture() const;

    // A picture read from device, checked against maxPicturePixels from its
    // header; when fitInto is given, a larger picture is scaled down into it
    // while it is read.
    static QImage pictureFrom(QIODevice* device, const QSize& fitInto = QSize());

signals:
    // The progress of the first request only, not of its redirects.
    void downloadProgress(qint64 received, qint64 total);
    void finished();

private:
    enum Outcome {
        Running,
        Arrived, // whole, within the bounds
        Broken,  // ended by a network error: the body is what came before
        Refused  // past a bound, or a redirect not followed: no body
    };

    vBoundedFetch(QNetworkAccessManager* manager, const QNetworkRequest& request, Kind kind, Redirects redirects,
                  QObject* parent);
    void send(const QUrl& url);
    void checkAnnouncedLength();
    void takeArrived();
    void replyFinished();
    bool followRedirect();
    void end(Outcome how);
    void dropReply();

    QNetworkAccessManager* manager;
    QNetworkRequest request;
    QByteArray postBody;
    bool isPost = false;
    qint64 cap;
    Redirects redirects;
    int redirectsFollowed = 0;
    QPointer<QNetworkReply> reply;
    QTimer deadlineTimer;
    QByteArray received;
    int httpStatus = 0;
    Outcome outcome = Running;
};
