#pragma once

#include <QCoreApplication>
#include <QByteArray>
#include <QString>

class vCurlPost;

// Turns what the image server answered into a result text: an "E:" text for
// every kind of failure, otherwise the stored image's name.
class vUploadResult
{
    Q_DECLARE_TR_FUNCTIONS(vUploadResult)

public:
    static QString fromReply(const vCurlPost* post);
    // httpStatus is 0 when no status line arrived; transferFailure is empty
    // when the answer arrived whole, else an "E:" text.
    static QString evaluate(const QByteArray& body, int httpStatus, const QString& transferFailure);

    // The body as text, up to its first zero byte.
    static QString decode(const QByteArray& body);

    // The longest stored name taken for a link, in bytes.
    static const int maxStoredNameSize = 1024;

private:
    static bool isUsableStoredName(const QString& text);
};
