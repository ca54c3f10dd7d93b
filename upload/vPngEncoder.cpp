#include "vPngEncoder.h"

#include "vLargeBuffer.h"

#include <QImage>

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// libdeflate's level 2 makes files about 7 % smaller than level 1 for a
// little more time; higher levels cost far more for a percent or two.
const int compressionLevel = 2;
// Fewer rows than this per thread are not worth a thread.
const int minimumRowsPerThread = 32;

enum ColourType : uchar { Grey = 0, Truecolour = 2, TruecolourAlpha = 6 };
enum FilterType : uchar { NoFilter = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, FilterTypes = 5 };

// How the pixels are stored in the file.
struct Layout
{
    ColourType colourType;
    uchar bitDepth;
    int bytesPerPixel;
};

bool hasWideChannels(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return false;
    }
}

bool isOpaque(const QImage& image)
{
    const bool wide = image.depth() == 64;
    for (int y = 0; y < image.height(); ++y) {
        if (wide) {
            const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (!row[x].isOpaque())
                    return false;
        } else {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(row[x]) != 255)
                    return false;
        }
    }
    return true;
}

// The picture in one of the formats that writeRow reads, and the layout it is
// stored in. Alpha is kept only where some pixel is not opaque; premultiplied
// colours are made straight the way Qt does it everywhere else.
QImage prepare(const QImage& image, Layout* layout)
{
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
        const uchar depth = uchar(image.depth());
        *layout = {Grey, depth, depth / 8};
        return image;
    }
    const bool wide = hasWideChannels(image.format());
    const QImage::Format opaque = wide ? QImage::Format_RGBX64 : QImage::Format_RGB32;
    const QImage::Format straight = wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
    const QImage::Format premultiplied = wide ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied;
    QImage source = image;
    if (image.format() != opaque && image.format() != straight && image.format() != premultiplied)
        source = image.convertToFormat(image.hasAlphaChannel() ? straight : opaque);
    const bool alpha = source.hasAlphaChannel() && !isOpaque(source);
    if (alpha && source.format() == premultiplied)
        source = source.convertToFormat(straight);
    const uchar depth = wide ? 16 : 8;
    const int channels = alpha ? 4 : 3;
    *layout = {alpha ? TruecolourAlpha : Truecolour, depth, channels * depth / 8};
    return source;
}

inline uchar* putBigEndian16(uchar* out, quint16 value)
{
    out[0] = uchar(value >> 8);
    out[1] = uchar(value);
    return out + 2;
}

// One row of the prepared picture as the file stores it, before filtering.
void writeRow(const QImage& image, const Layout& layout, int y, uchar* out)
{
    const int width = image.width();
    const bool alpha = layout.colourType == TruecolourAlpha;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        std::memcpy(out, image.constScanLine(y), size_t(width));
        break;
    case QImage::Format_Grayscale16: {
        const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            out = putBigEndian16(out, row[x]);
        break;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out = putBigEndian16(out, row[x].red());
            out = putBigEndian16(out, row[x].green());
            out = putBigEndian16(out, row[x].blue());
            if (alpha)
                out = putBigEndian16(out, row[x].alpha());
        }
        break;
    }
    default: {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            *out++ = uchar(qRed(row[x]));
            *out++ = uchar(qGreen(row[x]));
            *out++ = uchar(qBlue(row[x]));
            if (alpha)
                *out++ = uchar(qAlpha(row[x]));
        }
    }
    }
}

// The filters of the format; each writes n bytes of row filtered against the
// previous row (all zero above the first row), with bpp bytes per pixel.
void filterSub(const uchar* __restrict row, uchar* __restrict out, size_t n, size_t bpp)
{
    std::memcpy(out, row, bpp);
    for (size_t i = bpp; i < n; ++i)
        out[i] = uchar(row[i] - row[i - bpp]);
}

void filterUp(const uchar* __restrict row, const uchar* __restrict above, uchar* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = uchar(row[i] - above[i]);
}

void filterAverage(const uchar* __restrict row, const uchar* __restrict above, uchar* __restrict out, size_t n,
                   size_t bpp)
{
    for (size_t i = 0; i < bpp; ++i)
        out[i] = uchar(row[i] - (above[i] >> 1));
    for (size_t i = bpp; i < n; ++i)
        out[i] = uchar(row[i] - ((unsigned(row[i - bpp]) + above[i]) >> 1));
}

void filterPaeth(const uchar* __restrict row, const uchar* __restrict above, uchar* __restrict out, size_t n,
                 size_t bpp)
{
    for (size_t i = 0; i < bpp; ++i)
        out[i] = uchar(row[i] - above[i]);
    for (size_t i = bpp; i < n; ++i) {
        const int left = row[i - bpp], up = above[i], upLeft = above[i - bpp];
        // Distances of left + up - upLeft to left, up and upLeft.
        const int toLeft = std::abs(up - upLeft);
        const int toUp = std::abs(left - upLeft);
        const int toUpLeft = std::abs(left + up - 2 * upLeft);
        const int predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
        out[i] = uchar(row[i] - predicted);
    }
}

// The usual measure of how well a filtered row will compress: the sum of its
// bytes read as signed numbers, without their signs.
unsigned long costOf(const uchar* filtered, size_t n)
{
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += unsigned(std::abs(int(static_cast<signed char>(filtered[i]))));
    return sum;
}

// Filters rows [first, last) into out, each row as its filter type byte and
// the row filtered the way that promises the smallest output.
void filterRows(const QImage& image, const Layout& layout, int first, int last, uchar* out)
{
    const size_t n = size_t(image.width()) * size_t(layout.bytesPerPixel);
    const size_t bpp = size_t(layout.bytesPerPixel);
    std::vector<uchar> above(n, 0), row(n), candidates(n * FilterTypes);
    if (first > 0)
        writeRow(image, layout, first - 1, above.data());
    for (int y = first; y < last; ++y) {
        writeRow(image, layout, y, row.data());
        uchar* candidate[FilterTypes];
        for (int type = 0; type < FilterTypes; ++type)
            candidate[type] = candidates.data() + size_t(type) * n;
        std::memcpy(candidate[NoFilter], row.data(), n);
        filterSub(row.data(), candidate[Sub], n, bpp);
        filterUp(row.data(), above.data(), candidate[Up], n);
        filterAverage(row.data(), above.data(), candidate[Average], n, bpp);
        filterPaeth(row.data(), above.data(), candidate[Paeth], n, bpp);
        int best = NoFilter;
        unsigned long bestCost = ULONG_MAX;
        for (int type = 0; type < FilterTypes; ++type) {
            const unsigned long cost = costOf(candidate[type], n);
            if (cost < bestCost) {
                bestCost = cost;
                best = type;
            }
        }
        *out++ = uchar(best);
        std::memcpy(out, candidate[best], n);
        out += n;
        std::swap(above, row);
    }
}

// All rows filtered, the bands of rows on threads of their own.
void filterAllRows(const QImage& image, const Layout& layout, uchar* out, size_t rowBytes)
{
    const int height = image.height();
    const int threads =
        std::max(1, std::min(int(std::thread::hardware_concurrency()), height / minimumRowsPerThread));
    std::vector<std::thread> workers;
    for (int band = 1; band < threads; ++band) {
        const int first = int(qint64(height) * band / threads);
        const int last = int(qint64(height) * (band + 1) / threads);
        workers.emplace_back(filterRows, std::cref(image), std::cref(layout), first, last, out + rowBytes * first);
    }
    filterRows(image, layout, 0, int(qint64(height) / threads), out);
    for (std::thread& worker : workers)
        worker.join();
}

uchar* putBigEndian32(uchar* out, quint32 value)
{
    out[0] = uchar(value >> 24);
    out[1] = uchar(value >> 16);
    out[2] = uchar(value >> 8);
    out[3] = uchar(value);
    return out + 4;
}

// Frames length bytes of data, already in place after 8 bytes of room at
// chunk, as a chunk of the given type; returns the end of the chunk.
uchar* closeChunk(uchar* chunk, const char* type, size_t length)
{
    putBigEndian32(chunk, quint32(length));
    for (int i = 0; i < 4; ++i)
        chunk[4 + i] = uchar(type[i]);
    return putBigEndian32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, length + 4));
}

struct CompressorDeleter
{
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

} // namespace

QByteArray vPngEncoder::encode(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    Layout layout;
    const QImage source = prepare(image, &layout);
    const size_t rowBytes = 1 + size_t(source.width()) * size_t(layout.bytesPerPixel);
    const size_t rawBytes = rowBytes * size_t(source.height());

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(compressionLevel));
    // The filtered rows are as large as the picture and written once.
    vLargeBuffer raw(rawBytes);
    if (!compressor || raw.isNull())
        return QByteArray();
    filterAllRows(source, layout, raw.data(), rowBytes);

    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const size_t headerBytes = sizeof signature + 12 + 13;
    const size_t framing = headerBytes + 12 + 12;
    // The compressed data must fit the largest array, and a chunk.
    const size_t room = std::min(libdeflate_zlib_compress_bound(compressor.get(), rawBytes),
                                 size_t(INT_MAX) - framing - 64);
    QByteArray png;
    try {
        png.resize(int(framing + room));
    } catch (const std::bad_alloc&) {
        return QByteArray();
    }
    auto* begin = reinterpret_cast<uchar*>(png.data());

    std::memcpy(begin, signature, sizeof signature);
    uchar* header = begin + sizeof signature;
    uchar* field = putBigEndian32(header + 8, quint32(source.width()));
    field = putBigEndian32(field, quint32(source.height()));
    const uchar rest[] = {layout.bitDepth, layout.colourType, 0, 0, 0};
    std::memcpy(field, rest, sizeof rest);
    uchar* data = closeChunk(header, "IHDR", 13);

    const size_t compressed = libdeflate_zlib_compress(compressor.get(), raw.data(), rawBytes, data + 8, room);
    if (compressed == 0)
        return QByteArray();
    uchar* end = closeChunk(data, "IDAT", compressed);
    end = closeChunk(end, "IEND", 0);
    png.resize(int(end - begin));
    png.squeeze();
    return png;
}
