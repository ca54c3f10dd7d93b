// Screen to link: how long from the Alt+A key press until the link of the
// uploaded screenshot is on the clipboard, against a peer pipeline doing the
// same job (a screenshot tool saving the screen, then curl uploading it to the
// same server). The screen shows a realistic picture, half text, half photo.
//
//   bench_screen_to_link <vsender> <server address> <rounds>
// vsender must already be running with that server; the peer is flameshot.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QImage realisticPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRandomGenerator random(42);

    // Left half: pages of text in a few sizes, like a document or a chat.
    const QStringList words = QString("the upload of a picture turns into a link that lands on the clipboard while "
                                      "the window shows progress and a balloon tells the result to the user who "
                                      "pressed a key somewhere on the desktop")
                                  .split(' ');
    int y = 20;
    while (y < size.height() - 10) {
        QFont font("DejaVu Sans", 9 + int(random.bounded(3)) * 2, random.bounded(5) == 0 ? QFont::Bold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor::fromHsv(int(random.bounded(360)), random.bounded(3) == 0 ? 160 : 0, 40));
        QString line;
        while (QFontMetrics(font).horizontalAdvance(line) < size.width() / 2 - 60)
            line += words[int(random.bounded(words.size()))] + ' ';
        painter.drawText(20, y, line);
        y += QFontMetrics(font).height() + 2;
    }

    // Right half: a photo-like landscape, smooth gradients with fine noise.
    const int left = size.width() / 2;
    for (int py = 0; py < size.height(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = left; px < size.width(); ++px) {
            const double u = double(px - left) / (size.width() - left);
            const double v = double(py) / size.height();
            const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
            const int noise = int(random.bounded(17)) - 8;
            int r, g, b;
            if (v < hill) {
                r = int(90 + 120 * v);
                g = int(150 + 80 * v);
                b = int(235 - 30 * v);
            } else {
                const double shade = 0.6 + 0.4 * std::sin(u * 40.0 + v * 17.0);
                r = int(40 + 40 * shade);
                g = int(110 + 70 * shade);
                b = int(40 + 20 * shade);
            }
            row[px] = qRgb(qBound(0, r + noise, 255), qBound(0, g + noise, 255), qBound(0, b + noise, 255));
        }
    }
    return image;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sleeps until the clipboard changes hands, so that waiting takes no processor
// time from the program being measured.
bool waitForLink(QClipboard* clipboard, const QString& prefix, QString* link, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QString text = clipboard->text();
        if (text.startsWith(prefix)) {
            *link = text;
            return true;
        }
        QEventLoop loop;
        QObject::connect(clipboard, &QClipboard::dataChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <vsender-is-running> <server address> <rounds>\n", argv[0]);
        return 2;
    }
    const QString address = argv[2];
    const int rounds = QString(argv[3]).toInt();
    const QString prefix = "http://" + address + "/";

    QLabel screen;
    screen.setPixmap(QPixmap::fromImage(realisticPicture(QGuiApplication::primaryScreen()->size())));
    screen.setGeometry(QGuiApplication::primaryScreen()->geometry());
    screen.setWindowFlags(Qt::FramelessWindowHint);
    screen.show();
    if (!QTest::qWaitForWindowExposed(&screen))
        return 1;
    QTest::qWait(500);

    QClipboard* clipboard = QGuiApplication::clipboard();
    QTemporaryDir shots;
    QVector<double> program, peer;
    qint64 programBytes = 0;
    qint64 peerBytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        clipboard->setText("waiting");
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        QProcess::execute("xdotool", {"key", "alt+a"});
        QString link;
        if (!waitForLink(clipboard, prefix, &link, 30000)) {
            std::fprintf(stderr, "round %d: no link from vSender\n", round);
            return 1;
        }
        program.append(timer.nsecsElapsed() / 1e9);

        timer.restart();
        QDir(shots.path()).removeRecursively();
        QDir().mkpath(shots.path());
        QProcess::execute("flameshot", {"full", "-p", shots.path()});
        const QStringList saved = QDir(shots.path()).entryList({"*.png"}, QDir::Files);
        if (saved.isEmpty()) {
            std::fprintf(stderr, "round %d: the peer saved nothing\n", round);
            return 1;
        }
        const QString shot = shots.filePath(saved.first());
        QProcess curl;
        curl.start("curl", {"-s", "-H", "Expect:", "-F", "author=bench", "-F", "image=@" + shot + ";type=image/png",
                            "http://" + address + "/upload.php"});
        curl.waitForFinished(30000);
        const QString answer = QString::fromUtf8(curl.readAllStandardOutput());
        if (answer.isEmpty() || answer.startsWith("E:")) {
            std::fprintf(stderr, "round %d: the peer's upload failed: %s\n", round, qPrintable(answer));
            return 1;
        }
        peer.append(timer.nsecsElapsed() / 1e9);
        peerBytes = QFileInfo(shot).size();

        QProcess size;
        size.start("curl", {"-s", "-o", "/dev/null", "-w", "%{size_download}", link});
        size.waitForFinished(30000);
        programBytes = size.readAllStandardOutput().toLongLong();
        std::printf("round %d: vSender %.3f s, peer %.3f s\n", round, program.last(), peer.last());
        std::fflush(stdout);
    }

    const double ours = median(program);
    const double theirs = median(peer);
    std::printf("\nscreen %dx%d, PNG sizes: vSender %lld bytes, peer %lld bytes\n",
                QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height(),
                programBytes, peerBytes);
    std::printf("vSender median (Alt+A to link on the clipboard): %.3f s\n", ours);
    std::printf("peer median (flameshot full -p, then curl upload): %.3f s\n", theirs);
    std::printf("ratio vSender/peer: %.2f (target <= 1.0)\n", ours / theirs);
    return 0;
}
