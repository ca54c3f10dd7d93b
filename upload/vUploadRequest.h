#pragma once

#include "vMultipartForm.h"

#include <QCoreApplication>
#include <QSharedPointer>

class QFile;

// One image upload to "upload.php": the form fields, the body and the headers.
class vUploadRequest
{
    Q_DECLARE_TR_FUNCTIONS(vUploadRequest)

public:
    vUploadRequest(const QByteArray& data, const QString& format, const QString& fileName);
    // A file already open for reading, sent from disk in pieces.
    vUploadRequest(const QSharedPointer<QFile>& file, const QString& format, const QString& fileName);

    // Uploads outside a gallery name their author; gallery uploads carry the
    // account's passkey and the gallery id instead.
    void setAuthor(const QString& author);
    void setGallery(const QString& passkey, const QString& galleryId);
    void setAutoConvert(bool on);

    struct Prepared
    {
        QList<QByteArray> headers; // complete header lines, in their order
        vUploadBody body;
        QString error; // an "E:" text when the body could not be made
    };
    Prepared prepare() const;

    // Opens a file to upload. It must be a regular file: anything else is
    // never opened, since reading a FIFO or a device may never end. A null
    // pointer, with a message in error, when it cannot be used.
    static QSharedPointer<QFile> openFile(const QString& path, QString* error);

private:
    vMultipartForm form() const;

    QByteArray data;
    QSharedPointer<QFile> file;
    QString format;
    QString fileName;
    QString author;
    QString passkey;
    QString galleryId;
    bool autoConvert = false;
};
