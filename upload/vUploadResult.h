#pragma once

#include <QString>

class vHttpPost;

// Turns what the image server answered into a result text: an "E:" text for
// every kind of failure, otherwise the stored image's name.
class vUploadResult
{
public:
    static QString fromReply(const vHttpPost* post);
    // httpStatus is 0 when no status line arrived.
    static QString evaluate(const QByteArray& body, int httpStatus, bool transferFailed);

    // The body as text, up to its first zero byte.
    static QString decode(const QByteArray& body);
};
