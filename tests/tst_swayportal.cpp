#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vSwayPortals.h"
#include "vSwaySession.h"
#include "vTestData.h"

#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vTestData;

namespace {

// How far a picture lies from another of its size moved by shift: the mean
// of each pixel's largest difference in a colour channel, the edges left out.
double meanDifference(const QImage& one, const QImage& other, const QPoint& shift = QPoint())
{
    qint64 total = 0;
    for (int y = 1; y < one.height() - 1; ++y) {
        for (int x = 1; x < one.width() - 1; ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x + shift.x(), y + shift.y());
            total += qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
        }
    }
    return double(total) / ((one.width() - 2) * (one.height() - 2));
}

// The folder right under /tmp that holds path, or empty when path lies
// elsewhere.
QByteArray folderInTmp(const QByteArray& path)
{
    if (!path.startsWith("/tmp/"))
        return QByteArray();
    const int end = path.indexOf('/', 5);
    return end < 0 ? path : path.left(end);
}

// xdg-desktop-portal-wlr writes every screenshot to /tmp/out.png, one file
// for all sessions on the machine. The test, its sessions and the program
// get a /tmp of their own, so that runs side by side do not read each
// other's screenshots and none is left behind. A checkout or a build under
// /tmp stays where it is: the machine's /tmp is reached through /mnt for a
// moment, and the folders that hold the sources, the program and this test
// are bound into the new /tmp. Only root may, and before any thread starts.
// Empty when done, else why not.
QString enterPrivateTmp(const char* ownPath)
{
    if (geteuid() != 0)
        return "not root";
    const QList<QByteArray> kept{folderInTmp(VSENDER_SOURCE_DIR), folderInTmp(VSENDER_BINARY),
                                 folderInTmp(QByteArray(ownPath))};
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("/tmp", "/mnt", nullptr, MS_BIND | MS_REC, nullptr) != 0
        || mount("vsender-tmp", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        return strerror(errno);
    for (const QByteArray& folder : kept) {
        if (folder.isEmpty())
            continue;
        const QByteArray shared = "/mnt" + folder.mid(4);
        if ((mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
            || mount(shared.constData(), folder.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return strerror(errno);
    }
    if (umount2("/mnt", MNT_DETACH) != 0)
        return strerror(errno);
    return QString();
}

} // namespace

// The real program's screen grab in a sway session, through the desktop
// portal as Debian ships it for sway: xdg-desktop-portal with its wlroots and
// GTK back ends. What reaches the image server is compared with what grim
// sees on the same output.
class SwayPortalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void screenIsUploadedAsGrimSeesIt_data();
    void screenIsUploadedAsGrimSeesIt();
    void withoutTheScreenshotInterfaceTheUserIsTold_data();
    void withoutTheScreenshotInterfaceTheUserIsTold();

private:
    AppUnderTest* startIn(SwaySession& session);
    // A later start of the program in the same session, handing a verb over.
    bool runVerb(const QString& verb);
    // Takes the program's window off the output, into sway's scratchpad,
    // once it is there.
    bool hideProgramWindow(SwaySession& session);
    // The pictures uploaded so far, oldest first; the server also sees the
    // account service's requests.
    QList<QImage> uploads() const;

    RawHttpServer server;
    // The size of the sway session's output, with corners, lines and
    // gradients in which a shift, a scaling or a colour change shows.
    QImage picture;
    AppUnderTest* running = nullptr;
};

void SwayPortalTest::initTestCase()
{
    for (const QString& missing : {SwaySession::missing(), SwayPortals::missing()}) {
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }
    if (QStandardPaths::findExecutable("grim").isEmpty())
        QSKIP("grim is not installed");
    QVERIFY(server.listen());
    server.setReply(200, "screen.png");

    picture = QImage(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / 1023, y * 255 / 767, (x ^ y) & 0xff);
    }
    QPainter painter(&picture);
    painter.fillRect(0, 0, 16, 16, Qt::red);
    painter.fillRect(1008, 752, 16, 16, Qt::blue);
    painter.fillRect(0, 383, 1024, 1, Qt::white);
}

void SwayPortalTest::cleanup()
{
    delete running;
    running = nullptr;
}

AppUnderTest* SwayPortalTest::startIn(SwaySession& session)
{
    running = new AppUnderTest;
    running->setServerAddress(server.address());
    running->enterSession(session.environment());
    if (running->start() && running->waitForInstanceSocket())
        return running;
    qWarning().noquote() << "The program did not come up:\n" + QString::fromUtf8(running->standardError());
    return nullptr;
}

bool SwayPortalTest::runVerb(const QString& verb)
{
    AppUnderTest later;
    later.environment() = running->environment();
    later.shareRuntimeDirWith(*running);
    return later.start({verb}) && later.waitForExit();
}

bool SwayPortalTest::hideProgramWindow(SwaySession& session)
{
    auto hidden = [&] { return session.command("[title=\"^vSender$\"] move scratchpad"); };
    QTRY_LOOP_IMPL(hidden(), 20000, 100);
    return hidden();
}

QList<QImage> SwayPortalTest::uploads() const
{
    QList<QImage> pictures;
    for (const RawHttpServer::Request& request : server.requests()) {
        const ImagePart part = imagePartOf(request.body);
        if (!part.data.isEmpty())
            pictures.append(QImage::fromData(part.data).convertToFormat(QImage::Format_RGB32));
    }
    return pictures;
}

void SwayPortalTest::screenIsUploadedAsGrimSeesIt_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("otherScale");
    // Whether the portal's picture holds the screen's own pixels: a desktop
    // of screens at different scales comes at the largest scale, where grim
    // spreads a less scaled screen's pixels by interpolation.
    QTest::addColumn<bool>("exact");
    QTest::newRow("one output") << 1 << 0 << true;
    // The portal's picture has twice as many pixels as the screen's units.
    QTest::newRow("one output at scale 2") << 2 << 0 << true;
    QTest::newRow("two outputs") << 1 << 1 << true;
    QTest::newRow("two outputs, the other at scale 2") << 1 << 2 << false;
    QTest::newRow("two outputs, this one at scale 2") << 2 << 1 << true;
}

// The program grabs the first output, which Qt takes for the primary
// screen. The other output shows the picture mirrored, so that a wrong cut
// shows.
void SwayPortalTest::screenIsUploadedAsGrimSeesIt()
{
    QFETCH(int, scale);
    QFETCH(int, otherScale);
    QFETCH(bool, exact);
    SwaySession session;
    QVERIFY(session.start(false));
    QVERIFY(session.command(QString("output HEADLESS-1 position 0 0 scale %1").arg(scale)));
    QVERIFY(session.showBackground(picture, "HEADLESS-1"));
    if (otherScale) {
        QVERIFY(session.command("create_output"));
        QVERIFY(session.command(QString("output HEADLESS-2 resolution 1024x768 position %1 0 scale %2")
                                    .arg(1024 / scale)
                                    .arg(otherScale)));
        QVERIFY(session.showBackground(picture.mirrored(true, false), "HEADLESS-2"));
    }
    SwayPortals portals;
    QVERIFY(portals.start(session, SwayPortals::Wlroots | SwayPortals::Gtk));
    QVERIFY(startIn(session));
    QVERIFY(hideProgramWindow(session));
    // The background alone on the output, as it stays.
    QTRY_COMPARE_WITH_TIMEOUT(session.screenshot("HEADLESS-1").convertToFormat(QImage::Format_RGB32), picture, 20000);

    const int before = uploads().size();
    QVERIFY(runVerb("--upload-screen"));
    QVERIFY2(running->waitForBalloonStartingWith("Screenshot was successfully uploaded | "),
             qPrintable(running->balloons().join('\n') + '\n' + portals.logs()));
    QCOMPARE(uploads().size(), before + 1);
    const QImage uploaded = uploads().last();
    const QImage reference = session.screenshot("HEADLESS-1").convertToFormat(QImage::Format_RGB32);
    if (exact) {
        QCOMPARE(uploaded, reference);
    } else {
        // The screen's own pixels as well as they can be had back: near
        // them (2.3 here), and nearer than to them moved by a pixel.
        QCOMPARE(uploaded.size(), reference.size());
        const double difference = meanDifference(uploaded, reference);
        QVERIFY2(difference < 3, qPrintable(QString::number(difference)));
        for (const QPoint& shift : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const double shifted = meanDifference(uploaded, reference, shift);
            QVERIFY2(difference < shifted, qPrintable(QString("%1, moved: %2").arg(difference).arg(shifted)));
        }
    }
}

void SwayPortalTest::withoutTheScreenshotInterfaceTheUserIsTold_data()
{
    QTest::addColumn<bool>("portal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no portal") << false << "org.freedesktop.portal.Desktop";
    // Without an Access back end the portal offers no Screenshot interface.
    QTest::newRow("wlroots back end alone") << true << "org.freedesktop.portal.Screenshot";
}

void SwayPortalTest::withoutTheScreenshotInterfaceTheUserIsTold()
{
    QFETCH(bool, portal);
    QFETCH(QString, reason);
    SwaySession session;
    QVERIFY(session.start(false));
    SwayPortals portals;
    if (portal)
        QVERIFY(portals.start(session, SwayPortals::Wlroots));
    QVERIFY(startIn(session));
    const int before = uploads().size();

    QVERIFY(runVerb("--upload-screen"));
    const QString told = "Error | Screen grabs in a Wayland session need the desktop portal";
    QVERIFY(running->waitForBalloonStartingWith(told));
    const QString balloon = running->balloons().filter(told).first();
    QVERIFY2(balloon.contains(reason), qPrintable(balloon));
    QCOMPARE(uploads().size(), before);
    QCOMPARE(running->process().state(), QProcess::Running);
}

int main(int argc, char** argv)
{
    // Where this test program lies, before /tmp changes under it.
    char ownPath[4096] = {};
    if (readlink("/proc/self/exe", ownPath, sizeof(ownPath) - 1) < 0)
        ownPath[0] = '\0';
    const QString privateTmp = enterPrivateTmp(ownPath);
    QCoreApplication app(argc, argv);
    if (!privateTmp.isEmpty())
        qWarning("Screenshots go to the machine's shared /tmp/out.png (no /tmp of the test's own: %s)",
                 qPrintable(privateTmp));
    SwayPortalTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_swayportal.moc"
