#pragma once

#include <QPixmap>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// GETs from the image server whose redirects are followed by hand: a target
// is taken as it stands, not resolved against the old address; only http://
// and https:// targets are followed, and at most maxRedirects in a row, so a
// server that redirects in a circle cannot keep a window requesting.
class vServerGet
{
public:
    static const int maxRedirects = 5;

    enum Outcome {
        Arrived,    // no redirect: the body is the answer
        Redirected, // a GET for the target went out through the same manager
        Refused     // a redirect that is not followed: count it as a failure
    };

    // A GET for a path on the image server, e.g. "t" + pathSegment(id).
    static QNetworkReply* get(QNetworkAccessManager* manager, const QString& path);
    // Looks at a finished reply; when it redirects, *next (if given) receives
    // the reply of the new GET.
    static Outcome follow(QNetworkReply* reply, QNetworkReply** next = nullptr);
    // The picture in the body of a reply that arrived; null for anything else.
    static QPixmap pictureOf(QNetworkReply* reply, Outcome outcome);

    // Text (an image id, a passkey) as one path segment, so that no character
    // of it can reach into another part of the address.
    static QString pathSegment(const QString& text);
};
