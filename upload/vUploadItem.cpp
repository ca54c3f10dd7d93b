/*
 * Holds an upload's bytes or its shared open file, together with its format and name, and builds
 * the body and the MIME type from whichever of the two it has.
 */
#include "vUploadItem.h"

#include <QFile>
#include <QMimeDatabase>

vUploadItem::vUploadItem(const QByteArray& data, const QString& format, const QString& fileName)
    : bytes(data)
    , type(format)
    , name(fileName)
{
}

vUploadItem::vUploadItem(const QSharedPointer<QFile>& file, const QString& format, const QString& fileName)
    : source(file)
    , type(format)
    , name(fileName)
{
}

vUploadBody vUploadItem::content() const
{
    vUploadBody body;
    // The file's size is taken now, so the body fails if the file no longer has that size when it
    // is sent.
    if (source)
        body.append(source, source->size(), name);
    else
        body.append(bytes);
    return body;
}

QByteArray vUploadItem::mimeType() const
{
    const QMimeDatabase types;
    const QMimeType found = source ? types.mimeTypeForFile(source->fileName())
                                   : types.mimeTypeForFileNameAndData(name, bytes);
    return found.name().toLatin1();
}
