// The area selector's two benchmarks.
//
//   bench_area_selector overlay <rounds>
// Hotkey to frozen overlay: the time from the Ctrl+Shift+S press until the
// selector's full-screen window shows on the X screen, against "flameshot gui"
// until its capture window shows, in turns. Both are already running (vsender
// and the flameshot daemon); the screen shows a realistic picture, and a
// window counts as shown once every probe point of the screen is darkened by
// its veil.
//
//   bench_area_selector drag <rounds>
// Drag repaint: a scripted left drag of 200 steps across the grab of a
// 3840x2160 screen. Each step is one mouse move handled by the selector, the
// repaint it asks for, and the frame's arrival at the X server. Measured
// against the same drag repainting the whole window at every step, and once
// more with 500 stashed areas on the screen.

#include "vAreaSelector.h"
#include "vBenchKeys.h"
#include "vBenchPicture.h"
#include "vBenchStatistics.h"
#include "vScreenPicture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QX11Info>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Waits until the X server has handled every request sent so far.
void syncWithX()
{
    xcb_connection_t* connection = QX11Info::connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

int brightness(QRgb colour)
{
    return qRed(colour) + qGreen(colour) + qBlue(colour);
}

// The realistic picture shown on the whole screen by a window of this process.
class ScreenPicture
{
public:
    ScreenPicture()
        : picture(realisticPicture(QGuiApplication::primaryScreen()->size()))
    {
        label.setPixmap(QPixmap::fromImage(picture));
        label.setGeometry(QGuiApplication::primaryScreen()->geometry());
        label.setWindowFlags(Qt::FramelessWindowHint);
        label.show();
    }

    bool shown()
    {
        return QTest::qWaitForWindowExposed(&label) && waitFor([this] { return undimmed(); }, 10000);
    }

    // Bright points spread over the screen, away from its centre where a
    // capture tool may print help; a veil darkens every one of them.
    QVector<QPoint> probes() const
    {
        QVector<QPoint> found;
        const QSize size = picture.size();
        for (int row = 1; row <= 3; ++row) {
            for (int column = 1; column <= 5; ++column) {
                if (row == 2 && column == 3)
                    continue;
                QPoint point(size.width() * column / 6, size.height() * row / 4);
                while (brightness(picture.pixel(point)) < 240 && point.x() < size.width() - 1)
                    point.rx() += 1;
                found << point;
            }
        }
        return found;
    }

    bool dimmed() const
    {
        for (const QPoint& point : points)
            if (brightness(vScreenPicture::pixelAt(point)) > brightness(picture.pixel(point)) - 30)
                return false;
        return true;
    }

    bool undimmed() const
    {
        for (const QPoint& point : points)
            if (qAbs(brightness(vScreenPicture::pixelAt(point)) - brightness(picture.pixel(point))) > 6)
                return false;
        return true;
    }

    // Polls a condition every half millisecond, keeping this process's own
    // window painted meanwhile.
    template <typename Condition>
    static bool waitFor(Condition condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (condition())
                return true;
            QCoreApplication::processEvents();
            QThread::usleep(500);
        }
        return false;
    }

private:
    QImage picture;
    QLabel label;
    QVector<QPoint> points = probes();
};

// Seconds from starting the capture until the screen is veiled; Escape then
// closes the capture window again. Negative when the veil never came.
template <typename Start>
double timeToOverlay(ScreenPicture& screen, Start start)
{
    QElapsedTimer timer;
    timer.start();
    start();
    if (!ScreenPicture::waitFor([&] { return screen.dimmed(); }, 20000))
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    pressKeys({XK_Escape});
    if (!ScreenPicture::waitFor([&] { return screen.undimmed(); }, 20000))
        return -1;
    return seconds;
}

int overlay(int rounds)
{
    ScreenPicture screen;
    if (!screen.shown()) {
        std::fprintf(stderr, "the picture does not show\n");
        return 1;
    }
    // The peer is started the way a desktop's shortcut starts it.
    QProcess peerCommand;
    const auto startPeer = [&] { peerCommand.start("flameshot", {"gui"}); };
    const auto pressHotkey = [] { pressKeys({XK_Control_L, XK_Shift_L, XK_s}); };
    // The first capture of each loads what it needs once; not counted.
    timeToOverlay(screen, pressHotkey);
    timeToOverlay(screen, startPeer);
    peerCommand.waitForFinished(10000);

    QVector<double> program, peer;
    for (int round = 1; round <= rounds; ++round) {
        const double ours = timeToOverlay(screen, pressHotkey);
        const double theirs = timeToOverlay(screen, startPeer);
        peerCommand.waitForFinished(10000);
        if (ours < 0 || theirs < 0) {
            std::fprintf(stderr, "round %d: %s shows no overlay\n", round, ours < 0 ? "vSender" : "the peer");
            return 1;
        }
        program << ours;
        peer << theirs;
        std::printf("round %d: vSender %.3f s, peer %.3f s\n", round, ours, theirs);
        std::fflush(stdout);
    }
    const QSize size = QGuiApplication::primaryScreen()->size();
    std::printf("\nhotkey to frozen overlay on %dx%d, medians of %d rounds:\n", size.width(), size.height(), rounds);
    std::printf("vSender (Ctrl+Shift+S pressed through XTest): %.3f s\n", median(program));
    std::printf("peer (\"flameshot gui\" started, its daemon running): %.3f s\n", median(peer));
    std::printf("ratio vSender/peer: %.2f (target <= 0.5)\n", median(program) / median(peer));
    return 0;
}

// ---------------------------------------------------------------- drag

class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void sendKey(QWidget* widget, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Every repaint asked for so far, painted and handed to the X server.
void paintNow()
{
    QCoreApplication::sendPostedEvents();
    syncWithX();
}

// Frames per second of one scripted drag; wholeWindow repaints the whole
// window at every step as well.
double dragFramesPerSecond(QWidget* selector, bool wholeWindow, PaintCounter* counter, int* paints)
{
    const int steps = 200;
    const QPoint from(40, 30);
    const QPoint to(selector->width() - 60, selector->height() - 50);
    sendMouse(selector, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    paintNow();
    counter->paints = 0;
    QElapsedTimer timer;
    timer.start();
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        sendMouse(selector, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        if (wholeWindow)
            selector->update();
        paintNow();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    *paints = counter->paints;
    sendMouse(selector, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    paintNow();
    return steps / seconds;
}

// Small kept and blacked-out areas in a grid over the screen, stashed with S.
void stashAreas(QWidget* selector, int count)
{
    const int columns = 25;
    const QSize cell(selector->width() / columns, selector->height() / (count / columns + 1));
    for (int i = 0; i < count; ++i) {
        const QPoint corner((i % columns) * cell.width() + 5, (i / columns) * cell.height() + 5);
        const Qt::MouseButton button = i % 3 ? Qt::LeftButton : Qt::RightButton;
        sendMouse(selector, QEvent::MouseButtonPress, corner, button, button);
        sendMouse(selector, QEvent::MouseMove, corner + QPoint(cell.width() / 2, cell.height() / 2), Qt::NoButton,
                  button);
        sendMouse(selector, QEvent::MouseButtonRelease, corner, button, Qt::NoButton);
        sendKey(selector, Qt::Key_S);
    }
    paintNow();
}

int drag(int rounds)
{
    ScreenPicture screen;
    if (!screen.shown()) {
        std::fprintf(stderr, "the picture does not show\n");
        return 1;
    }
    auto* selector = new vAreaSelector(nullptr);
    if (!QTest::qWaitForWindowExposed(selector) || !ScreenPicture::waitFor([&] { return screen.dimmed(); }, 10000)) {
        std::fprintf(stderr, "the selector does not show\n");
        return 1;
    }
    PaintCounter counter;
    selector->installEventFilter(&counter);

    struct Case
    {
        const char* name;
        bool wholeWindow;
        QVector<double> fps;
        int paints = 0;
    };
    Case cases[] = {{"vSender", false, {}}, {"whole window every step", true, {}}};
    for (int round = 1; round <= rounds; ++round) {
        for (Case& each : cases)
            each.fps << dragFramesPerSecond(selector, each.wholeWindow, &counter, &each.paints);
        std::printf("round %d: vSender %.1f fps, whole window %.1f fps\n", round, cases[0].fps.last(),
                    cases[1].fps.last());
        std::fflush(stdout);
    }

    stashAreas(selector, 500);
    QVector<double> crowded;
    int crowdedPaints = 0;
    for (int round = 1; round <= rounds; ++round)
        crowded << dragFramesPerSecond(selector, false, &counter, &crowdedPaints);

    const QSize size = QGuiApplication::primaryScreen()->size();
    std::printf("\ndrag repaint over a %dx%d grab, 200 steps, medians of %d rounds:\n", size.width(), size.height(),
                rounds);
    std::printf("vSender: %.1f fps, %d paints (target >= 60)\n", median(cases[0].fps), cases[0].paints);
    std::printf("peer (the whole window repainted every step): %.1f fps, %d paints\n", median(cases[1].fps),
                cases[1].paints);
    std::printf("ratio vSender/peer: %.2f\n", median(cases[0].fps) / median(cases[1].fps));
    std::printf("vSender with 500 stashed areas: %.1f fps, %d paints\n", median(crowded), crowdedPaints);

    // C composes all of them onto the clipboard and closes the selector.
    QPointer<vAreaSelector> open = selector;
    QElapsedTimer timer;
    timer.start();
    sendKey(selector, Qt::Key_C);
    const double composing = timer.nsecsElapsed() / 1e6;
    const QSize copied = QGuiApplication::clipboard()->image().size();
    ScreenPicture::waitFor([&] { return open.isNull(); }, 10000);
    std::printf("C with 500 stashed areas: %.1f ms, a %dx%d picture copied; selector closed: %s\n", composing,
                copied.width(), copied.height(), open.isNull() ? "yes" : "no");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 0;
    if ((mode != "overlay" && mode != "drag") || rounds < 1) {
        std::fprintf(stderr, "usage: %s overlay|drag <rounds>\n", argv[0]);
        return 2;
    }
    return mode == "overlay" ? overlay(rounds) : drag(rounds);
}
