// The monochrome filter on a 3840x2160 picture, against Qt's own conversion
// to 8-bit grey scale of the same picture in the same run (a reference for
// the cost of one pass over the pixels; its weights differ). Wall-clock time
// is the figure; the processor time of the whole process is shown beside it
// because Qt spreads its conversion over a pool of threads, which a loaded
// machine favours.
//
//   bench_monochrome [rounds]

#include "vFilterMonochrome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <ctime>
#include <cstdio>

namespace {

QImage photoLikePicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(21)) - 10;
            row[x] = qRgb(qBound(0, x * 255 / image.width() + noise, 255), qBound(0, y * 255 / image.height() + noise, 255),
                          qBound(0, 128 + noise, 255));
        }
    }
    return image;
}

double processorMilliseconds(std::clock_t since)
{
    return double(std::clock() - since) * 1000.0 / CLOCKS_PER_SEC;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? QString(argv[1]).toInt() : 21;
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    const QPixmap source = QPixmap::fromImage(photoLikePicture(QSize(3840, 2160)));
    const QImage sourceImage = source.toImage();
    const vFilterMonochrome filter;
    QVector<double> ours, reference, oursProcessor, referenceProcessor;
    quint64 checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::clock_t processor = std::clock();
        const QPixmap grey = filter.apply(source);
        ours.append(timer.nsecsElapsed() / 1e6);
        oursProcessor.append(processorMilliseconds(processor));
        timer.restart();
        processor = std::clock();
        const QImage qtGrey = sourceImage.convertToFormat(QImage::Format_Grayscale8);
        reference.append(timer.nsecsElapsed() / 1e6);
        referenceProcessor.append(processorMilliseconds(processor));
        checksum += grey.toImage().pixel(100, 100) + qtGrey.pixel(100, 100);
    }
    std::printf("Monochrome filter, 3840x2160: median %.2f ms (processor %.2f ms)\n", median(ours),
                median(oursProcessor));
    std::printf("QImage::convertToFormat(Format_Grayscale8), same picture: median %.2f ms (processor %.2f ms)\n",
                median(reference), median(referenceProcessor));
    std::printf("ratio: %.2f (target at most 2), processor time ratio %.2f, %d rounds (checksum %llu)\n",
                median(ours) / median(reference), median(oursProcessor) / median(referenceProcessor), rounds,
                static_cast<unsigned long long>(checksum));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
