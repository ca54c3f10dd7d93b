#include "vFilterMonochrome.h"

#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace {

// Runs convert(firstRow, endRow) over bands of rows on Qt's global thread
// pool, cut as Qt cuts its own image conversions (bands of about 64 KiB),
// and returns once every band is done. Inline on a thread of the pool, which
// could otherwise wait for itself.
template <typename Convert>
void inBands(const QImage& image, const Convert& convert)
{
    const int rows = image.height();
    const int bands = int(qMin(image.sizeInBytes() >> 16, qsizetype(rows)));
    QThreadPool* pool = QThreadPool::globalInstance();
    if (bands <= 1 || pool->contains(QThread::currentThread())) {
        convert(0, rows);
        return;
    }
    QSemaphore done;
    int first = 0;
    for (int band = 0; band < bands; ++band) {
        const int end = first + (rows - first) / (bands - band);
        pool->start([&convert, &done, first, end] {
            convert(first, end);
            done.release();
        });
        first = end;
    }
    done.acquire(bands);
}

// Kept apart from the loop over rows so that the compiler knows the width
// stays put while pixels are written, and turns this into vector code.
void greyRow(const quint32* from, quint32* to, int width)
{
    for (int x = 0; x < width; ++x) {
        const quint32 pixel = from[x];
        const quint32 value = (((pixel >> 16) & 0xff) * 11 + ((pixel >> 8) & 0xff) * 16 + (pixel & 0xff) * 5) >> 5;
        to[x] = 0xff000000u | value * 0x010101u;
    }
}

} // namespace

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
    // The bands share no row; the pixels are reached without detaching.
    const uchar* const input = image.constBits();
    const qsizetype inputStride = image.bytesPerLine();
    uchar* const output = grey.bits();
    const qsizetype outputStride = grey.bytesPerLine();
    const int width = image.width();
    inBands(image, [=](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y)
            greyRow(reinterpret_cast<const quint32*>(input + y * inputStride),
                    reinterpret_cast<quint32*>(output + y * outputStride), width);
    });
    return QPixmap::fromImage(std::move(grey));
}
