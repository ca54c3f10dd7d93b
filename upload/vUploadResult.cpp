#include "vUploadResult.h"

#include "vHttpPost.h"

QString vUploadResult::decode(const QByteArray& body)
{
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

QString vUploadResult::fromReply(const vHttpPost* post)
{
    return evaluate(post->replyBody(), post->statusCode(), post->hasFailed());
}

QString vUploadResult::evaluate(const QByteArray& body, int httpStatus, bool transferFailed)
{
    const QString text = decode(body);
    // The server's own error texts win over how the transport ended.
    if (text.startsWith("E:"))
        return text;
    if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299))
        return QString("E:HTTP %1").arg(httpStatus);
    if (transferFailed)
        return "E:0";
    return text;
}
