#pragma once

#include <QNetworkReply>
#include <QString>

// Turns what the image server answered into a result text: an "E:" text for
// every kind of failure, otherwise the stored image's name.
class vUploadResult
{
public:
    static QString fromReply(QNetworkReply* reply);
    static QString evaluate(const QByteArray& body, int httpStatus, QNetworkReply::NetworkError error);

    // The body as text, up to its first zero byte.
    static QString decode(const QByteArray& body);
};
