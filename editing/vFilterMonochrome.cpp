#include "vFilterMonochrome.h"

#include <QImage>

QString vFilterMonochrome::name() const
{
    return "Monochrome";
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
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint value = (qRed(from[x]) * 11 + qGreen(from[x]) * 16 + qBlue(from[x]) * 5) >> 5;
            to[x] = 0xff000000u | value << 16 | value << 8 | value;
        }
    }
    return QPixmap::fromImage(std::move(grey));
}
