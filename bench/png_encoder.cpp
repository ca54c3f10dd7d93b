// PNG encoding alone: vPngEncoder against Qt's own PNG writer at its default
// settings (what QImage::save(..., "PNG") does), on the benchmark's realistic
// screen at 1920x1080 and 3840x2160. Rounds alternate between the two so that
// both see the same load; medians of time, and the file sizes, are printed.
//
//   bench_png_encoder [rounds]

#include "vBenchPicture.h"
#include "vPngEncoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray encodeWithQt(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", -1);
    return bytes;
}

struct Result
{
    std::vector<double> seconds;
    qint64 bytes = 0;
};

void measure(const std::function<QByteArray()>& encode, Result* result)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray png = encode();
    result->seconds.push_back(timer.nsecsElapsed() / 1e9);
    result->bytes = png.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 9;

    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
        const QImage picture = realisticPicture(size);
        Result qt, ours;
        for (int round = 0; round < rounds; ++round) {
            measure([&] { return encodeWithQt(picture); }, &qt);
            measure([&] { return vPngEncoder::encode(picture); }, &ours);
        }
        std::printf("PNG encoder %dx%d, %d rounds: vPngEncoder %.3f s %lld bytes, Qt's writer %.3f s %lld bytes; "
                    "time ratio %.2f, size ratio %.2f\n",
                    size.width(), size.height(), rounds, median(ours.seconds), ours.bytes, median(qt.seconds),
                    qt.bytes, median(ours.seconds) / median(qt.seconds), double(ours.bytes) / qt.bytes);
        std::fflush(stdout);
    }
    return 0;
}
