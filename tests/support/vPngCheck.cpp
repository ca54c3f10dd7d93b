/*
 * Decodes a PNG twice, once with Qt and once with libspng, and compares both against the expected
 * image converted to straight RGBA at the file's bit depth. libspng contexts treat CRC errors as
 * errors for both critical and ancillary chunks, so a damaged chunk fails decoding. header() reads
 * only the IHDR and leaves colourType at -1 when that fails, which mismatch() uses to stop early.
 */
#include "vPngCheck.h"

#include <QImage>

#include <spng.h>

#include <memory>

namespace {

using SpngContext = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

SpngContext openWithSpng(const QByteArray& png)
{
    // The unique_ptr frees the context on every return path of its callers.
    SpngContext context(spng_ctx_new(0), spng_ctx_free);
    spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_png_buffer(context.get(), png.constData(), size_t(png.size()));
    return context;
}

} // namespace

PngCheck::Header PngCheck::header(const QByteArray& png)
{
    SpngContext context = openWithSpng(png);
    spng_ihdr ihdr{};
    Header header;
    if (spng_get_ihdr(context.get(), &ihdr) == 0)
        header = {QSize(int(ihdr.width), int(ihdr.height)), ihdr.color_type, ihdr.bit_depth};
    return header;
}

QString PngCheck::mismatch(const QByteArray& png, const QImage& expected)
{
    const Header stored = header(png);
    if (stored.colourType < 0)
        return "libspng finds no header";
    if (stored.size != expected.size())
        return QString("the file is %1x%2").arg(stored.size.width()).arg(stored.size.height());
    // 16-bit files are compared as 64-bit RGBA, all others as 8 bits per channel.
    const bool wide = stored.bitDepth == 16;
    const QImage straight = expected.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);

    const QImage fromQt = QImage::fromData(png, "PNG");
    if (fromQt.convertToFormat(straight.format()) != straight)
        return fromQt.isNull() ? "Qt cannot read it" : "Qt reads other pixels";

    SpngContext context = openWithSpng(png);
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    size_t size = 0;
    if (spng_decoded_image_size(context.get(), format, &size) != 0)
        return "libspng cannot size it";
    QByteArray pixels(int(size), '\0');
    if (const int error = spng_decode_image(context.get(), pixels.data(), size, format, 0))
        return QString("libspng: ") + spng_strerror(error);
    // libspng's rows are packed one after another, so row y starts at y times rowBytes; a width of
    // 100 at 16 bits gives 800 bytes a row.
    const int rowBytes = straight.width() * (wide ? 8 : 4);
    for (int y = 0; y < straight.height(); ++y) {
        if (memcmp(pixels.constData() + qsizetype(y) * rowBytes, straight.constScanLine(y), size_t(rowBytes)) != 0)
            return QString("libspng reads other pixels in row %1").arg(y);
    }
    return QString();
}
