#include "vMultipartForm.h"

#include <QRandomGenerator>

#include <cstring>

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
        // memmem is many times faster than a plain search over a large picture.
        if (memmem(part.content.constData(), size_t(part.content.size()), delimiter.constData(),
                   size_t(delimiter.size())))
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

QList<QByteArray> vMultipartForm::pieces() const
{
    const QByteArray delimiter = "--" + boundary();
    QList<QByteArray> pieces;
    QByteArray between = delimiter;
    for (const Part& part : parts) {
        pieces.append(between + "\r\n" + part.headers + "\r\n\r\n");
        pieces.append(part.content);
        between = "\r\n" + delimiter;
    }
    pieces.append(between + "--\r\n");
    return pieces;
}
