// Screen to link: how long from the Alt+A key press until the link of the
// uploaded screenshot is on the clipboard, against a peer pipeline doing the
// same job (a screenshot tool saving the screen, then curl uploading it to the
// same server). The screen shows a realistic picture, half text, half photo.
// Also the resident memory of vSender at rest, against the screenshot tool's
// resident daemon at rest on the same display.
//
// vSender's time runs from the Alt+A press, sent through XTest as a keyboard
// sends it, to the link on the clipboard; the peer's from starting its
// command (as a desktop's shortcut would) to curl's answer. No end is found
// by polling: the clipboard's change is signalled (a look every 200 ms only
// in case a signal is missed), and the peer's processes are waited for.
//
//   bench_screen_to_link <vsender pid> <server address> <rounds>
// vsender must already be running with that server; the peer is flameshot.

#include "vBenchKeys.h"
#include "vBenchPicture.h"
#include "vBenchStatistics.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace {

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

// Resident memory of a process in KiB, 0 once it is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The resident memory of a process once it has held still (within 64 KiB) for
// two seconds, looked at four times a second for at most 30 seconds.
double residentMiBAtRest(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    QVector<qint64> samples;
    const int window = 8;
    while (timer.elapsed() < 30000) {
        samples.append(residentKiB(pid));
        if (samples.size() >= window) {
            const auto last = samples.mid(samples.size() - window);
            if (*std::max_element(last.begin(), last.end()) - *std::min_element(last.begin(), last.end()) <= 64)
                break;
        }
        QTest::qWait(250);
    }
    return samples.last() / 1024.0;
}

// The peer's resident daemon, started for the measurement and ended after it.
double peerDaemonMiBAtRest()
{
    QProcess daemon;
    daemon.start("flameshot", QStringList());
    if (!daemon.waitForStarted())
        return 0;
    QTest::qWait(1000);
    const double mib = residentMiBAtRest(daemon.processId());
    daemon.terminate();
    if (!daemon.waitForFinished(5000))
        daemon.kill();
    daemon.waitForFinished(5000);
    return mib;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <vsender pid> <server address> <rounds>\n", argv[0]);
        return 2;
    }
    const qint64 programPid = QString(argv[1]).toLongLong();
    const double programIdleMiB = residentMiBAtRest(programPid);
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
        pressKeys({XK_Alt_L, XK_a});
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

        QProcess fetch;
        fetch.start("curl", {"-s", link});
        fetch.waitForFinished(30000);
        const QByteArray uploaded = fetch.readAllStandardOutput();
        const QSize uploadedSize = QImage::fromData(uploaded, "PNG").size();
        if (uploadedSize != QGuiApplication::primaryScreen()->size()) {
            std::fprintf(stderr, "round %d: vSender's upload is not a PNG of the screen's size\n", round);
            return 1;
        }
        programBytes = uploaded.size();
        std::printf("round %d: vSender %.3f s, peer %.3f s\n", round, program.last(), peer.last());
        std::fflush(stdout);
    }

    const double programAfterMiB = residentMiBAtRest(programPid);
    const double peerIdleMiB = peerDaemonMiBAtRest();

    const double ours = median(program);
    const double theirs = median(peer);
    std::printf("\nscreen %dx%d, PNG sizes: vSender %lld bytes, peer %lld bytes\n",
                QGuiApplication::primaryScreen()->size().width(), QGuiApplication::primaryScreen()->size().height(),
                programBytes, peerBytes);
    std::printf("vSender median (Alt+A to link on the clipboard): %.3f s\n", ours);
    std::printf("peer median (flameshot full -p, then curl upload): %.3f s\n", theirs);
    std::printf("ratio vSender/peer: %.2f (target <= 0.35)\n", ours / theirs);
    std::printf("PNG size ratio vSender/peer: %.3f (target <= 1.05)\n", double(programBytes) / peerBytes);
    std::printf("idle memory: vSender %.1f MiB at rest after start (%.1f MiB after the rounds), "
                "peer daemon %.1f MiB at rest; ratio %.2f (target <= 1.0)\n",
                programIdleMiB, programAfterMiB, peerIdleMiB, programIdleMiB / peerIdleMiB);
    return 0;
}
