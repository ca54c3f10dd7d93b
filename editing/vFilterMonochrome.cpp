#include "vFilterMonochrome.h"

#include <QImage>

QString vFilterMonochrome::name() const
{
    return tr("Monochrome");
}

QPixmap vFilterMonochrome::apply(const QPixmap& source) const
{
    QImage image = source.toImage();
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    // Written into a picture of its own rather than into a copy of the
    // source: one pass over the pixels instead of two.
    QImage grey(image.size(), QImage::Format_RGB32);
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const quint32* from = reinterpret_cast<const quint32*>(image.constScanLine(y));
        quint32* to = reinterpret_cast<quint32*>(grey.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 pixel = from[x];
            const quint32 value = (((pixel >> 16) & 0xff) * 11 + ((pixel >> 8) & 0xff) * 16 + (pixel & 0xff) * 5) >> 5;
            to[x] = 0xff000000u | value * 0x010101u;
        }
    }
    return QPixmap::fromImage(std::move(grey));
}
