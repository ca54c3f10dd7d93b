#pragma once

#include "vMultipartForm.h"

#include <QNetworkRequest>

// One image upload to "upload.php": the form fields, the body and the headers.
class vUploadRequest
{
public:
    vUploadRequest(const QByteArray& data, const QString& format, const QString& fileName);

    // Uploads outside a gallery name their author; gallery uploads carry the
    // account's passkey and the gallery id instead.
    void setAuthor(const QString& author);
    void setGallery(const QString& passkey, const QString& galleryId);
    void setAutoConvert(bool on);

    struct Prepared
    {
        QNetworkRequest request;
        QList<QByteArray> body; // consecutive pieces, the picture shared
    };
    Prepared prepare(const QUrl& url) const;

    // A transfer that moves no byte for this long is aborted.
    static int transferTimeout();
    static void setTransferTimeout(int milliseconds);

private:
    vMultipartForm form() const;

    QByteArray data;
    QString format;
    QString fileName;
    QString author;
    QString passkey;
    QString galleryId;
    bool autoConvert = false;
};
