#include "vClipboardPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeData>

namespace {

// The size an encoded picture announces in its header; invalid when unknown.
QSize announcedSize(QByteArray encoded)
{
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

} // namespace

QString vClipboardPicture::sizeProblem(const QByteArray& encoded)
{
    const QSize size = announcedSize(encoded);
    if (!size.isValid() || qint64(size.width()) * size.height() <= maxPixels)
        return QString();
    return tr("The clipboard picture is too large: %1 x %2 pixels").arg(size.width()).arg(size.height());
}

QImage vClipboardPicture::read(const QMimeData* mime, QString* problem)
{
    if (!mime)
        return QImage();
    bool offered = false;
    for (const QString& format : mime->formats()) {
        if (!format.startsWith("image/"))
            continue;
        offered = true;
        const QByteArray bytes = mime->data(format);
        if (!announcedSize(bytes).isValid())
            continue; // not a picture, or one whose size is unknown before decoding
        *problem = sizeProblem(bytes);
        if (!problem->isEmpty())
            return QImage();
        const QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            return image;
    }
    // Pictures handed over inside this process, or in a form of the
    // platform's own (a bitmap on Windows), come already decoded.
    return offered ? QImage() : qvariant_cast<QImage>(mime->imageData());
}
