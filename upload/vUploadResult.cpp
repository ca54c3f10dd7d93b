#include "vUploadResult.h"

QString vUploadResult::decode(const QByteArray& body)
{
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

QString vUploadResult::fromReply(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted transfer leaves the reply closed, with nothing to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    return evaluate(body, status.isValid() ? status.toInt() : 0, reply->error());
}

QString vUploadResult::evaluate(const QByteArray& body, int httpStatus, QNetworkReply::NetworkError error)
{
    const QString text = decode(body);
    // The server's own error texts win over how the transport ended.
    if (text.startsWith("E:"))
        return text;
    if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299))
        return QString("E:HTTP %1").arg(httpStatus);
    if (error != QNetworkReply::NoError)
        return "E:0";
    return text;
}
