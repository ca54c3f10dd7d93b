#include "vUploadRequest.h"

namespace {
int transferTimeoutMs = 120000;
}

vUploadRequest::vUploadRequest(const QByteArray& data, const QString& format, const QString& fileName)
    : data(data)
    , format(format)
    , fileName(fileName)
{
}

void vUploadRequest::setAuthor(const QString& name)
{
    author = name;
}

void vUploadRequest::setGallery(const QString& key, const QString& id)
{
    passkey = key;
    galleryId = id;
}

void vUploadRequest::setAutoConvert(bool on)
{
    autoConvert = on;
}

vMultipartForm vUploadRequest::form() const
{
    vMultipartForm form;
    if (galleryId.isEmpty()) {
        form.addField("author", author);
    } else {
        form.addField("p", passkey);
        form.addField("gallery", galleryId);
    }
    if (autoConvert)
        form.addField("autoConvert", QString(""));
    form.addFile("image", fileName, "image/" + format.toUtf8(), data);
    return form;
}

vUploadRequest::Prepared vUploadRequest::prepare(const QUrl& url) const
{
    const vMultipartForm multipart = form();
    Prepared prepared{QNetworkRequest(url), multipart.pieces()};
    qint64 length = 0;
    for (const QByteArray& piece : prepared.body)
        length += piece.size();
    QNetworkRequest& request = prepared.request;
    request.setRawHeader("User-Agent", "iVorna");
    request.setRawHeader("Accept", "text/html");
    request.setRawHeader("Content-Length", QByteArray::number(length));
    request.setRawHeader("Content-Type", multipart.contentType());
    request.setTransferTimeout(transferTimeoutMs);
    return prepared;
}

int vUploadRequest::transferTimeout()
{
    return transferTimeoutMs;
}

void vUploadRequest::setTransferTimeout(int milliseconds)
{
    transferTimeoutMs = milliseconds;
}
