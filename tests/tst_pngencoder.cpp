/*
 * Round-trip tests for vPngEncoder. picture() builds the same image every run for each format and
 * kind of content. The encoded file's header is checked for size, colour type and bit depth, and
 * PngCheck compares the decoded pixels with the original. The IDAT data is then inflated by
 * libdeflate, and must come to exactly the raw size that the header implies.
 */
#include "vPngCheck.h"
#include "vPngEncoder.h"

#include <QImage>
#include <QtEndian>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <libdeflate.h>
#include <spng.h>

#include <memory>
#include <vector>

namespace {

// LastPixelTranslucent: a gradient that is opaque but for its last pixel.
enum Content { Noise, Gradient, Text, LastPixelTranslucent };

// A picture of the given kind, drawn in 16 bits a channel and then converted,
// so that every format gets as much of it as it can hold.
QImage picture(const QSize& size, QImage::Format format, Content content, bool transparent)
{
    // Everything starts from white RGBA64. Text lines are 14 pixels apart, from y = 12 to past the
    // bottom edge, so a partly visible last line is drawn too.
    QImage image(size, QImage::Format_RGBA64);
    image.fill(Qt::white);
    if (content == Text) {
        QPainter painter(&image);
        painter.setFont(QFont("DejaVu Sans", 11));
        for (int y = 12; y < size.height() + 12; y += 14)
            painter.drawText(2, y, "links on the clipboard, pictures on the server 0123456789");
    }
    // The seed depends only on the size, so the same size always gives the same noise.
    QRandomGenerator random(quint32(size.width() * 7919 + size.height()));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Noise sets all four channels at random, and the gradient formulas wrap around in
            // quint16. Opaque rows force alpha to full. Transparent rows give gradient and text a
            // computed alpha, while noise keeps its random alpha.
            if (content == Noise)
                row[x] = QRgba64::fromRgba64(random.generate64());
            else if (content == Gradient || content == LastPixelTranslucent)
                row[x] = QRgba64::fromRgba64(quint16(x * 977 + y * 31), quint16(y * 1531), quint16((x + y) * 211), 0);
            if (!transparent)
                row[x].setAlpha(65535);
            else if (content != Noise)
                row[x].setAlpha(quint16(x * 13 + y * 2029));
        }
    }
    // 65535 − 257 is one 8-bit step below opaque (254 × 257), so the pixel stays translucent after
    // conversion to 8 bits.
    if (content == LastPixelTranslucent)
        image.setPixelColor(size.width() - 1, size.height() - 1, QColor::fromRgba64(0, 0, 0, 65535 - 257));
    // The conversion to the row's format is asked to avoid dithering.
    return image.convertToFormat(format, Qt::ThresholdDither | Qt::AvoidDither);
}

// The compressed stream of all IDAT chunks, inflated by libdeflate's strict
// decompressor; empty when it is not one exact zlib stream.
QByteArray inflateWithLibdeflate(const QByteArray& png, size_t expectedSize)
{
    QByteArray stream;
    // Starts past the 8-byte signature. Each chunk has a 4-byte length, a 4-byte type, its data
    // and a 4-byte CRC, so the next one begins 12 + length further on. The walk stops when fewer
    // than 12 bytes remain.
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    // The buffer holds exactly the expected size. A stream that inflates to more fails for lack of
    // space, and one that inflates to less fails the size check, so either way the result is
    // empty.
    QByteArray raw(int(expectedSize), '\0');
    size_t actual = 0;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    const libdeflate_result result = libdeflate_zlib_decompress(decompressor.get(), stream.constData(),
                                                                size_t(stream.size()), raw.data(), expectedSize, &actual);
    return result == LIBDEFLATE_SUCCESS && actual == expectedSize ? raw : QByteArray();
}

} // namespace

// PNG files of the encoder read back, by two independent decoders, as exactly
// the pixels they were made from; the compressed stream is also checked by
// libdeflate's own strict decompressor.
class PngEncoderTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void nullPictureGivesNothing();
};

void PngEncoderTest::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("bitDepth");

    // The expected header: opaque content is stored without alpha, 16-bit and 10-bit formats use
    // depth 16, and indexed, one-bit and RGB16 pictures become 8-bit truecolour.
    const int rgb = SPNG_COLOR_TYPE_TRUECOLOR;
    const int rgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const int grey = SPNG_COLOR_TYPE_GRAYSCALE;
    QTest::newRow("1x1 opaque") << QSize(1, 1) << int(QImage::Format_RGB32) << int(Noise) << false << rgb << 8;
    QTest::newRow("1x1 transparent") << QSize(1, 1) << int(QImage::Format_ARGB32) << int(Noise) << true << rgba << 8;
    QTest::newRow("1x4097 noise") << QSize(1, 4097) << int(QImage::Format_RGB32) << int(Noise) << false << rgb << 8;
    QTest::newRow("4097x1 gradient") << QSize(4097, 1) << int(QImage::Format_ARGB32) << int(Gradient) << true << rgba
                                     << 8;
    QTest::newRow("3001x7 noise") << QSize(3001, 7) << int(QImage::Format_RGB32) << int(Noise) << false << rgb << 8;
    QTest::newRow("3001x7 noise, alpha") << QSize(3001, 7) << int(QImage::Format_ARGB32) << int(Noise) << true << rgba
                                         << 8;
    QTest::newRow("screen of text") << QSize(1280, 720) << int(QImage::Format_RGB32) << int(Text) << false << rgb << 8;
    QTest::newRow("gradient with alpha, many bands")
        << QSize(333, 1001) << int(QImage::Format_ARGB32) << int(Gradient) << true << rgba << 8;
    // An alpha channel that every pixel leaves opaque is not stored.
    QTest::newRow("opaque ARGB32") << QSize(300, 200) << int(QImage::Format_ARGB32) << int(Text) << false << rgb << 8;
    // A single translucent pixel is enough to keep the alpha channel.
    QTest::newRow("last pixel translucent") << QSize(50, 40) << int(QImage::Format_ARGB32)
                                            << int(LastPixelTranslucent) << false << rgba << 8;
    QTest::newRow("premultiplied") << QSize(257, 129) << int(QImage::Format_ARGB32_Premultiplied) << int(Gradient)
                                   << true << rgba << 8;
    QTest::newRow("opaque premultiplied")
        << QSize(257, 129) << int(QImage::Format_ARGB32_Premultiplied) << int(Noise) << false << rgb << 8;
    QTest::newRow("grey") << QSize(641, 97) << int(QImage::Format_Grayscale8) << int(Noise) << false << grey << 8;
    QTest::newRow("grey, 16 bits") << QSize(641, 97) << int(QImage::Format_Grayscale16) << int(Gradient) << false
                                   << grey << 16;
    QTest::newRow("16 bits") << QSize(199, 211) << int(QImage::Format_RGBX64) << int(Noise) << false << rgb << 16;
    QTest::newRow("16 bits, alpha") << QSize(199, 211) << int(QImage::Format_RGBA64) << int(Noise) << true << rgba
                                    << 16;
    QTest::newRow("16 bits, last pixel translucent") << QSize(50, 40) << int(QImage::Format_RGBA64)
                                                     << int(LastPixelTranslucent) << false << rgba << 16;
    QTest::newRow("16 bits premultiplied") << QSize(64, 64) << int(QImage::Format_RGBA64_Premultiplied)
                                           << int(Gradient) << true << rgba << 16;
    QTest::newRow("10 bits") << QSize(130, 70) << int(QImage::Format_RGB30) << int(Gradient) << false << rgb << 16;
    QTest::newRow("indexed") << QSize(300, 100) << int(QImage::Format_Indexed8) << int(Text) << false << rgb << 8;
    QTest::newRow("one bit") << QSize(301, 99) << int(QImage::Format_Mono) << int(Text) << false << rgb << 8;
    QTest::newRow("RGB888") << QSize(333, 77) << int(QImage::Format_RGB888) << int(Noise) << false << rgb << 8;
    QTest::newRow("RGBA8888") << QSize(333, 77) << int(QImage::Format_RGBA8888) << int(Noise) << true << rgba << 8;
    QTest::newRow("RGB16") << QSize(160, 90) << int(QImage::Format_RGB16) << int(Gradient) << false << rgb << 8;
}

void PngEncoderTest::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(int, content);
    QFETCH(bool, transparent);
    QFETCH(int, colourType);
    QFETCH(int, bitDepth);
    const QImage original = picture(size, QImage::Format(format), Content(content), transparent);

    const QByteArray png = vPngEncoder::encode(original);

    const PngCheck::Header header = PngCheck::header(png);
    QCOMPARE(header.size, size);
    QCOMPARE(header.colourType, colourType);
    QCOMPARE(header.bitDepth, bitDepth);
    const QString mismatch = PngCheck::mismatch(png, original);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // Each row holds one filter byte plus its samples. For example, the 1280×720 RGB screen gives
    // 720 × (1 + 3840) = 2 765 520 bytes.
    const int channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
    const size_t rawSize = size_t(size.height()) * (1 + size_t(size.width()) * channels * (bitDepth / 8));
    QVERIFY(!inflateWithLibdeflate(png, rawSize).isEmpty());
}

void PngEncoderTest::nullPictureGivesNothing()
{
    // Both a null image and a 0×0 image must give an empty result.
    QVERIFY(vPngEncoder::encode(QImage()).isEmpty());
    QVERIFY(vPngEncoder::encode(QImage(0, 0, QImage::Format_RGB32)).isEmpty());
}

QTEST_MAIN(PngEncoderTest)
#include "tst_pngencoder.moc"
