#include "vPngMimeData.h"

#include "vPngEncoder.h"

vPngMimeData::vPngMimeData(const QImage& picture)
{
    setImageData(picture);
}

QVariant vPngMimeData::retrieveData(const QString& mimeType, QVariant::Type type) const
{
    // Without this, Qt would write the PNG file with its own, slower writer.
    if (mimeType == "image/png")
        return vPngEncoder::encode(qvariant_cast<QImage>(imageData()));
    return QMimeData::retrieveData(mimeType, type);
}
