#pragma once

#include "vUploadBody.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class QFile;

// One picture or file to upload: its bytes in memory or a file open for
// reading (sent from disk in pieces), the format the image server is told,
// and the name every destination sees.
class vUploadItem
{
public:
    vUploadItem(const QByteArray& data, const QString& format, const QString& fileName);
    vUploadItem(const QSharedPointer<QFile>& file, const QString& format, const QString& fileName);

    QByteArray data() const { return bytes; }
    QSharedPointer<QFile> file() const { return source; }
    QString format() const { return type; }
    QString fileName() const { return name; }

    // The content, read piece by piece while it is sent.
    vUploadBody content() const;
    // The MIME type by name and content, e.g. "image/png".
    QByteArray mimeType() const;

private:
    QByteArray bytes;
    QSharedPointer<QFile> source;
    QString type;
    QString name;
};
