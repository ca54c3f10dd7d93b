#include "vUploadResult.h"

#include "vCurlPost.h"

QString vUploadResult::decode(const QByteArray& body)
{
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

QString vUploadResult::fromReply(const vCurlPost* post)
{
    return evaluate(post->replyBody(), post->statusCode(), post->failure());
}

QString vUploadResult::evaluate(const QByteArray& body, int httpStatus, const QString& transferFailure)
{
    const QString text = decode(body);
    // The server's own error texts win over how the transport ended.
    if (text.startsWith("E:"))
        return text;
    if (!transferFailure.isEmpty())
        return transferFailure;
    if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299))
        return QString("E:HTTP %1").arg(httpStatus);
    if (!text.isEmpty() && !isUsableStoredName(text))
        return "E:" + tr("The server's answer is not a stored name");
    return text;
}

// A name goes into a link, onto the clipboard and into last.txt as the one
// path segment after the server's address: nothing that would end the link
// or start another one (blanks, quotes, angle brackets), no control or
// invisible format characters (a right-to-left override disguises a name),
// except the one final line feed some servers end with.
bool vUploadResult::isUsableStoredName(const QString& text)
{
    if (text.toUtf8().size() > maxStoredNameSize)
        return false;
    const QString name = text.endsWith('\n') ? text.chopped(1) : text;
    // By code point, so that format characters beyond the first plane
    // (language tags) are seen too.
    for (const uint c : name.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (QChar::isSpace(c) || c == '<' || c == '>' || c == '"' || category == QChar::Other_Control
            || category == QChar::Other_Format)
            return false;
    }
    return true;
}
