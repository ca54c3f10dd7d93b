// The editors on a 3840x2160 picture.
//
// Drawing and undo in the highlighter: the time of one drag step while 300
// strokes of 50 drag steps each are drawn (half of them with the wide
// translucent pen), and the time of one undo with those 300 strokes recorded,
// against redrawing the picture from the unedited one by replaying every
// recorded step. Each time includes the repaint of the window, which shows
// the whole picture.
//
// The monochrome filter, against Qt's own conversion to 8-bit grey scale of
// the same picture in the same run (a reference for the cost of one pass over
// the pixels; its weights differ). Wall-clock time is the figure; the
// processor time of the whole process is shown beside it because Qt spreads
// its conversion over a pool of threads, which a loaded machine favours.
//
//   bench_editing [rounds]
// Run on an X screen of at least 3840x2160.

#include "vBenchPicture.h"
#include "vFilterMonochrome.h"
#include "vHighlighter.h"
#include "vPainter.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

const QSize pictureSize(3840, 2160);
const int strokeCount = 300;
const int dragSteps = 50;

double milliseconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double processorMilliseconds(std::clock_t since)
{
    return double(std::clock() - since) * 1000.0 / CLOCKS_PER_SEC;
}

double percentile(QVector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qMin(values.size() - 1, int(values.size() * fraction))];
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

// A user drawing: strokes of random walks, every other one with the right
// button, each step sent to the window and painted on the screen.
class Hand
{
public:
    explicit Hand(QWidget* window)
        : window(window)
    {
    }

    void stroke(QVector<double>* stepTimes)
    {
        const Qt::MouseButton button = strokes++ % 2 ? Qt::RightButton : Qt::LeftButton;
        QPointF point(random.bounded(pictureSize.width()), random.bounded(pictureSize.height()));
        double heading = random.bounded(6.283);
        send(QEvent::MouseButtonPress, point.toPoint(), button, button);
        for (int step = 0; step < dragSteps; ++step) {
            heading += random.bounded(0.8) - 0.4;
            point += QPointF(std::cos(heading), std::sin(heading)) * 12;
            point.rx() = qBound(0.0, point.x(), pictureSize.width() - 1.0);
            point.ry() = qBound(0.0, point.y(), pictureSize.height() - 1.0);
            QElapsedTimer timer;
            timer.start();
            send(QEvent::MouseMove, point.toPoint(), Qt::NoButton, button);
            QCoreApplication::processEvents();
            if (stepTimes)
                stepTimes->append(milliseconds(timer));
        }
        send(QEvent::MouseButtonRelease, point.toPoint(), button, Qt::NoButton);
        QCoreApplication::processEvents();
    }

private:
    void send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }

    QWidget* window;
    QRandomGenerator random{11};
    int strokes = 0;
};

// The picture redrawn as the recorded steps say, from the unedited picture:
// each step painted on a clear ink layer in replace mode, the whole ink
// layer blended onto the picture at every stroke boundary.
QImage replayEveryStep(const QPixmap& picture, const QVector<vPainter::Stroke>& steps)
{
    QPixmap base = picture;
    QPixmap ink(picture.size());
    ink.fill(Qt::transparent);
    const auto commit = [&] {
        QPainter(&base).drawPixmap(0, 0, ink);
        ink.fill(Qt::transparent);
    };
    for (const vPainter::Stroke& step : steps) {
        if (step.number == 1)
            commit();
        QPainter painter(&ink);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setOpacity(step.opacity);
        painter.setPen(step.pen);
        painter.setRenderHint(QPainter::Antialiasing);
        if (step.kind == vPainter::Point)
            painter.drawPoints(&step.point, 1);
        else
            painter.drawPath(step.path);
    }
    commit();
    return base.toImage();
}

// The monochrome filter against Qt's grey-scale conversion.
void measureMonochrome(const QImage& picture, int rounds)
{
    const QPixmap source = QPixmap::fromImage(picture);
    const QImage sourceImage = source.toImage();
    const vFilterMonochrome filter;
    QVector<double> ours, reference, oursProcessor, referenceProcessor;
    quint64 checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::clock_t started = std::clock();
        const QPixmap grey = filter.apply(source);
        ours.append(timer.nsecsElapsed() / 1e6);
        oursProcessor.append(processorMilliseconds(started));
        timer.restart();
        started = std::clock();
        const QImage qtGrey = sourceImage.convertToFormat(QImage::Format_Grayscale8);
        reference.append(timer.nsecsElapsed() / 1e6);
        referenceProcessor.append(processorMilliseconds(started));
        checksum += grey.toImage().pixel(100, 100) + qtGrey.pixel(100, 100);
    }
    const double wall = percentile(ours, 0.5);
    const double qtWall = percentile(reference, 0.5);
    const double processor = percentile(oursProcessor, 0.5);
    const double qtProcessor = percentile(referenceProcessor, 0.5);
    std::printf("Monochrome filter: median %.2f ms (processor %.2f ms)\n", wall, processor);
    std::printf("QImage::convertToFormat(Format_Grayscale8), same picture: median %.2f ms (processor %.2f ms)\n",
                qtWall, qtProcessor);
    std::printf("ratio: %.2f (target at most 2), processor time ratio %.2f, %d rounds (checksum %llu)\n", wall / qtWall,
                processor / qtProcessor, rounds, static_cast<unsigned long long>(checksum));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? QString(argv[1]).toInt() : 21;
    std::printf("load average before: %s\n", qPrintable(loadAverage()));

    const QImage picture = realisticPicture(pictureSize);
    QGuiApplication::clipboard()->setImage(picture);
    auto* window = new vHighlighter(nullptr);
    window->setGeometry(QRect(QPoint(0, 0), pictureSize));
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the highlighter did not show\n");
        return 1;
    }
    auto* canvas = window->findChild<vPainter*>("image");
    Hand hand(window);

    QVector<double> stepTimes;
    for (int i = 0; i < strokeCount; ++i)
        hand.stroke(&stepTimes);
    std::printf("drag step with repaint: median %.3f ms, 95th percentile %.3f ms, 99th %.3f ms, slowest %.3f ms "
                "(%d steps)\n",
                percentile(stepTimes, 0.5), percentile(stepTimes, 0.95), percentile(stepTimes, 0.99),
                percentile(stepTimes, 1.0), stepTimes.size());

    QVector<double> undoTimes;
    QVector<double> undoCallTimes;
    for (int round = 0; round < rounds; ++round) {
        QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(window, &z);
        undoCallTimes.append(milliseconds(timer));
        QCoreApplication::processEvents();
        undoTimes.append(milliseconds(timer));
        hand.stroke(nullptr);
    }
    const double undo = percentile(undoTimes, 0.5);
    std::printf("undo with %d strokes recorded, with repaint: median %.3f ms, slowest %.3f ms (%d rounds); "
                "without repaint: median %.3f ms\n",
                strokeCount, undo, percentile(undoTimes, 1.0), rounds, percentile(undoCallTimes, 0.5));

    const QPixmap unedited = QPixmap::fromImage(picture);
    QVector<double> replayTimes;
    bool identical = true;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QImage replayed = replayEveryStep(unedited, canvas->steps());
        replayTimes.append(milliseconds(timer));
        identical = identical && replayed == canvas->image().toImage();
    }
    const double replay = percentile(replayTimes, 0.5);
    std::printf("replay of all %d recorded steps: median %.1f ms (3 rounds); same pixels as the undo: %s\n",
                canvas->steps().size(), replay, identical ? "yes" : "NO");
    QElapsedTimer fallback;
    fallback.start();
    canvas->replay();
    std::printf("the canvas's own redraw, used when the copies for undo were dropped: %.1f ms\n",
                milliseconds(fallback));
    std::printf("undo / replay: %.4f; target: undo at most 16 ms, drag step at most 4 ms\n", undo / replay);
    measureMonochrome(picture, rounds);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return identical ? 0 : 1;
}
