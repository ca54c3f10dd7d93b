#include "vMultipartForm.h"

#include <QRandomGenerator>

const QByteArray vMultipartForm::defaultBoundary = "----------TSrVsleyvjLUMocQf0NMuB";

void vMultipartForm::addField(const QByteArray& name, const QString& value)
{
    parts.append({"Content-Disposition: form-data; name=\"" + name + "\"", value.toUtf8()});
    chosenBoundary.clear();
}

void vMultipartForm::addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                             const QByteArray& content)
{
    parts.append({"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + quotedFileName(fileName)
                      + "\"\r\nContent-Type: " + contentType,
                  content});
    chosenBoundary.clear();
}

QByteArray vMultipartForm::quotedFileName(const QString& fileName)
{
    QByteArray quoted = fileName.toUtf8();
    quoted.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return quoted;
}

bool vMultipartForm::isUsable(const QByteArray& candidate) const
{
    const QByteArray delimiter = "--" + candidate;
    for (const Part& part : parts) {
        if (part.content.contains(delimiter))
            return false;
    }
    return true;
}

QByteArray vMultipartForm::chooseBoundary() const
{
    if (isUsable(defaultBoundary))
        return defaultBoundary;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QByteArray candidate = "----------";
        for (int i = 0; i < 22; ++i)
            candidate += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
        if (isUsable(candidate))
            return candidate;
    }
}

QByteArray vMultipartForm::boundary() const
{
    if (chosenBoundary.isEmpty())
        chosenBoundary = chooseBoundary();
    return chosenBoundary;
}

QByteArray vMultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + boundary();
}

QByteArray vMultipartForm::body() const
{
    const QByteArray delimiter = "--" + boundary();
    qsizetype size = delimiter.size() + 4;
    for (const Part& part : parts)
        size += delimiter.size() + 2 + part.headers.size() + 4 + part.content.size() + 2;

    QByteArray body;
    body.reserve(size);
    for (const Part& part : parts) {
        body += delimiter;
        body += "\r\n";
        body += part.headers;
        body += "\r\n\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += delimiter;
    body += "--\r\n";
    return body;
}
