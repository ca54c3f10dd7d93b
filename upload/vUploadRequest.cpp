/*
 * Collects the fields of an image upload and turns them into a multipart body with its HTTP
 * headers. prepare() builds the form, chooses a boundary that none of the contents contains, and
 * only then takes the body. openFile() opens a file in the form the file constructor expects.
 */
#include "vUploadRequest.h"

#include <QFile>
#include <QFileInfo>

vUploadRequest::vUploadRequest(const QByteArray& data, const QString& format, const QString& fileName)
    : data(data)
    , format(format)
    , fileName(fileName)
{
}

vUploadRequest::vUploadRequest(const QSharedPointer<QFile>& file, const QString& format, const QString& fileName)
    : file(file)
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
    // With a gallery, the passkey and the gallery id are sent instead of the author.
    if (galleryId.isEmpty()) {
        form.addField("author", author);
    } else {
        form.addField("p", passkey);
        form.addField("gallery", galleryId);
    }
    if (autoConvert)
        form.addField("autoConvert", QString(""));
    // For example, the format "png" gives "image/png".
    const QByteArray contentType = "image/" + format.toUtf8();
    if (file)
        form.addFile("image", fileName, contentType, file);
    else
        form.addFile("image", fileName, contentType, data);
    return form;
}

vUploadRequest::Prepared vUploadRequest::prepare() const
{
    Prepared prepared;
    vMultipartForm multipart = form();
    // When this fails, the error is set and the body and headers stay empty.
    if (!multipart.chooseBoundary(&prepared.error))
        return prepared;
    prepared.body = multipart.body();
    prepared.headers = {"User-Agent: iVorna", "Accept: text/html",
                        "Content-Length: " + QByteArray::number(prepared.body.size()),
                        "Content-Type: " + multipart.contentType()};
    return prepared;
}

QSharedPointer<QFile> vUploadRequest::openFile(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // A path that exists but is not a file, such as a folder, is refused here; a missing path
    // fails in open() with Qt's reason.
    if (info.exists() && !info.isFile()) {
        *error = tr("Not a regular file: %1").arg(path);
        return {};
    }
    QSharedPointer<QFile> file(new QFile(path));
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = tr("Cannot read %1: %2").arg(path, file->errorString());
        return {};
    }
    return file;
}
