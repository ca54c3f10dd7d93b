/*
 * Runs the real program and further starts of it that share its runtime directory, checking that a
 * later start hands its file or verb to the running instance over a local socket and then exits. A
 * RawHttpServer records the uploads, XClipboard supplies clipboard images, and Xdo and xdotool
 * find and drive windows. init() starts a fresh running instance for each test and waits for its
 * socket; cleanup() deletes it and every later start collected in the later list. Other tests talk
 * to the socket directly: its permissions, malformed messages, the socket left by a killed
 * instance, two starts at once, and a flood of silent connections under a lowered descriptor
 * limit.
 */
#include "vAppUnderTest.h"
#include "vInstanceChannel.h"
#include "vRawHttpServer.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vTestData;

namespace {

// Counts the entries in /proc/<pid>/fd, which is the number of descriptors that process holds
// open.
int openDescriptors(qint64 pid)
{
    return QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Connections to a local socket that send nothing, held until the end.
class Flood
{
public:
    // Closes every connection the flood opened, so the program sees them all end when the test is
    // over.
    ~Flood()
    {
        for (int connection : connections)
            ::close(connection);
    }

    // Opens count connections; false with error set when one fails.
    bool open(const QString& socketPath, int count)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        // Copies at most one byte less than sun_path holds, so the zero byte from the {}
        // initialisation always ends the path.
        std::memcpy(address.sun_path, path.constData(), size_t(qMin(path.size(), int(sizeof address.sun_path) - 1)));
        while (int(connections.size()) < count) {
            // Non-blocking, so connect returns EAGAIN when the listen queue is full instead of
            // hanging the test.
            const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int result = -1;
            // A full queue makes room as the program accepts.
            for (int tries = 0; tries < 5000; ++tries) {
                result = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                // Stops retrying on success or on any error other than a full queue.
                if (result == 0 || errno != EAGAIN)
                    break;
                QTest::qWait(1);
            }
            if (result != 0) {
                // Numbers the failing connection from 1, for example "connection 13: ..." after 12
                // succeeded.
                error = QString("connection %1: %2").arg(connections.size() + 1).arg(std::strerror(errno));
                ::close(connection);
                return false;
            }
            connections.push_back(connection);
        }
        return true;
    }

    QString error;

private:
    std::vector<int> connections;
};

} // namespace

// One running program per user and display: later starts hand their file or
// verb over to it and end. Real programs, a real X display and clipboard.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void verbReachesAHiddenWindow_data();
    void verbReachesAHiddenWindow();
    void socketIsPrivate();
    void strangeMessagesAreRefused_data();
    void strangeMessagesAreRefused();
    void killedInstanceLeavesNoObstacle();
    void screenNumberNamesTheSameDesktop();
    void simultaneousStartsMeet();
    void floodOfConnections_data();
    void floodOfConnections();

private:
    // A later start of the same user on the same display.
    AppUnderTest* laterStart(const QStringList& arguments);
    int uploadsNamed(const QByteArray& fileName) const;
    QString windowOfRunning() const;

    // Lives through the whole test case; its request list keeps growing, so the tests compare
    // counts taken before and after.
    RawHttpServer server;
    QTemporaryDir files;
    AppUnderTest* running = nullptr;
    QList<AppUnderTest*> later;
};

// The sample picture is written once and used by every test that uploads second.png.
void SingleInstanceTest::initTestCase()
{
    QVERIFY(server.listen());
    server.setReply(200, "stored.png");
    writeFile(files.filePath("second.png"), samplePicture());
}

void SingleInstanceTest::init()
{
    // Each test gets a new running instance, and waits until its socket exists so that later
    // starts can find it.
    running = new AppUnderTest;
    running->setServerAddress(server.address());
    QVERIFY(running->start());
    QVERIFY(running->waitForInstanceSocket());
}

void SingleInstanceTest::cleanup()
{
    qDeleteAll(later);
    later.clear();
    delete running;
    running = nullptr;
}

// Shares the runtime directory with the running instance so that the socket is found there. The
// working directory lets a relative name like "second.png" resolve. The start is not waited for,
// and the instance is owned by the later list until cleanup().
AppUnderTest* SingleInstanceTest::laterStart(const QStringList& arguments)
{
    auto* app = new AppUnderTest;
    later.append(app);
    app->setServerAddress(server.address());
    app->shareRuntimeDirWith(*running);
    app->setWorkingDirectory(files.path());
    app->start(arguments);
    return app;
}

// Counts the recorded requests whose multipart body carries filename="<name>", so uploads of
// different files can be told apart.
int SingleInstanceTest::uploadsNamed(const QByteArray& fileName) const
{
    int count = 0;
    for (const RawHttpServer::Request& request : server.requests())
        count += request.body.contains("filename=\"" + fileName + "\"") ? 1 : 0;
    return count;
}

// Returns the first visible window id that xdotool finds for the running process, or an empty
// string when it finds none.
QString SingleInstanceTest::windowOfRunning() const
{
    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(running->process().processId())});
    xdotool.waitForFinished(10000);
    return QString::fromLatin1(xdotool.readAllStandardOutput()).section('\n', 0, 0);
}

// An empty contentType means no upload is expected; autoConvert tells whether the body must carry
// that field; balloon is the start of the message the running instance must show.
void SingleInstanceTest::laterStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("autoConvert");
    QTest::addColumn<QString>("balloon");

    const QString uploaded = "Screenshot was successfully uploaded | ";
    QTest::newRow("relative file") << QStringList{"second.png"} << QByteArray("image/png") << false << uploaded;
    QTest::newRow("--clipboard-jpeg") << QStringList{"--clipboard-jpeg"} << QByteArray("image/jpeg") << false
                                      << uploaded;
    QTest::newRow("--clipboard-png") << QStringList{"--clipboard-png"} << QByteArray("image/png") << false << uploaded;
    QTest::newRow("--upload-screen") << QStringList{"--upload-screen"} << QByteArray("image/png") << true << uploaded;
    QTest::newRow("--toggle-save-to-file") << QStringList{"--toggle-save-to-file"} << QByteArray() << false
                                           << "Information | Save to file is enabled";
    QTest::newRow("missing file") << QStringList{"missing.png"} << QByteArray() << false << "Error | Not a file: ";
    // Its window comes later; the verb is taken and does what the hotkey does.
    QTest::newRow("--area") << QStringList{"--area"} << QByteArray() << false << QString();
}

void SingleInstanceTest::laterStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, autoConvert);
    QFETCH(QString, balloon);

    // Set for every row, so the clipboard verbs find a PNG image.
    XClipboard::setData("image/png", samplePicture());
    const int before = server.requests().size();
    AppUnderTest* second = laterStart(arguments);
    QVERIFY(second->waitForExit());
    // The later start itself shows nothing; any message must come from the running instance.
    QVERIFY(second->balloons().isEmpty());

    if (!balloon.isEmpty())
        QVERIFY(running->waitForBalloonStartingWith(balloon));
    if (contentType.isEmpty()) {
        QCOMPARE(server.requests().size(), before);
    } else {
        QVERIFY(server.waitForRequests(before + 1));
        const QByteArray body = server.requests().last().body;
        QVERIFY(body.contains("Content-Type: " + contentType + "\r\n"));
        QCOMPARE(body.contains("name=\"autoConvert\""), autoConvert);
    }
    // Checks that the relative name reached the running instance as the file from the later
    // start's working directory.
    if (arguments.first() == "second.png")
        QVERIFY(server.requests().last().body.contains("filename=\"second.png\""));
    QCOMPARE(running->process().state(), QProcess::Running);
}

void SingleInstanceTest::verbReachesAHiddenWindow_data()
{
    QTest::addColumn<QStringList>("bringBack");
    QTest::newRow("--show") << QStringList{"--show"};
    QTest::newRow("a plain start") << QStringList{};
}

void SingleInstanceTest::verbReachesAHiddenWindow()
{
    QFETCH(QStringList, bringBack);

    // Waits for the window, focuses it and presses h, which is expected to hide it, and waits
    // until no visible window is left.
    QTRY_VERIFY_WITH_TIMEOUT(!windowOfRunning().isEmpty(), 20000);
    QVERIFY(Xdo::run({"windowfocus", "--sync", windowOfRunning()}));
    QVERIFY(Xdo::key("h"));
    QTRY_VERIFY_WITH_TIMEOUT(windowOfRunning().isEmpty(), 20000);

    XClipboard::setData("image/png", samplePicture());
    const int before = server.requests().size();
    QVERIFY(laterStart({"--clipboard-png"})->waitForExit());
    QVERIFY(server.waitForRequests(before + 1));
    // Upload progress is shown only while the window is hidden.
    QVERIFY(running->waitForBalloon("Loading..."));
    QVERIFY(running->waitForBalloon("Screenshot was successfully uploaded"));

    // Both "--show" and a start with no arguments must make the hidden window visible again.
    QVERIFY(laterStart(bringBack)->waitForExit());
    QTRY_VERIFY_WITH_TIMEOUT(!windowOfRunning().isEmpty(), 20000);
}

void SingleInstanceTest::socketIsPrivate()
{
    // The socket must belong to the effective user, give the group and others no rights at all,
    // and stay writable by the owner.
    const QFileInfo socket(running->instanceSocket());
    QCOMPARE(socket.ownerId(), uint(geteuid()));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
    QVERIFY(socket.permissions() & QFileDevice::WriteOwner);
}

void SingleInstanceTest::strangeMessagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");

    // Every message ends in a newline; each is answered "refused\n" before the program hangs up.
    QTest::newRow("not JSON") << QByteArray("upload everything\n") << QByteArray("refused\n");
    QTest::newRow("a combination no verb runs") << QByteArray("{\"hotKey\":\"Alt+Q\"}\n") << QByteArray("refused\n");
    QTest::newRow("relative file") << QByteArray("{\"file\":\"a.png\"}\n") << QByteArray("refused\n");
    QTest::newRow("file and verb") << QByteArray("{\"hotKey\":\"Alt+A\",\"file\":\"/a.png\"}\n")
                                   << QByteArray("refused\n");
    // Endless bytes without a line end: cut off, nothing answered.
    QTest::newRow("endless") << QByteArray(200 * 1024, 'x') << QByteArray();
}

void SingleInstanceTest::strangeMessagesAreRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);

    QLocalSocket socket;
    socket.connectToServer(running->instanceSocket());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(message);
    QByteArray received;
    // The comma expression keeps collecting bytes on each try until the program disconnects; the
    // readAll after the loop picks up anything left.
    QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), socket.state() == QLocalSocket::UnconnectedState), 20000);
    received += socket.readAll();
    QCOMPARE(received, answer);

    // The running program is unharmed and still takes commands.
    const int before = uploadsNamed("second.png");
    QVERIFY(laterStart({"second.png"})->waitForExit());
    QTRY_COMPARE(uploadsNamed("second.png"), before + 1);
    QVERIFY(running->balloons().filter("Error").isEmpty());
}

void SingleInstanceTest::killedInstanceLeavesNoObstacle()
{
    // SIGKILL gives the program no chance to remove its socket file, which the check below
    // confirms is still there.
    const QString socket = running->instanceSocket();
    running->process().kill();
    QVERIFY(running->process().waitForFinished(10000));
    QVERIFY(QFileInfo::exists(socket));

    const int before = uploadsNamed("second.png");
    // Finding only the stale socket, the new start must run as the instance itself, upload the
    // file and stay running.
    AppUnderTest* next = laterStart({"second.png"});
    QTRY_COMPARE_WITH_TIMEOUT(uploadsNamed("second.png"), before + 1, 20000);
    QVERIFY(next->waitForBalloon("Screenshot was successfully uploaded"));
    QCOMPARE(next->process().state(), QProcess::Running);
    // It took the place over: a start after it hands over to it.
    QVERIFY(laterStart({"--show"})->waitForExit());
}

// ":1" and ":1.0" are one desktop, so a start on either meets the other.
void SingleInstanceTest::screenNumberNamesTheSameDesktop()
{
    // Made by hand rather than with laterStart, so that DISPLAY can be changed first, for example
    // ":1" to ":1.0".
    auto* second = new AppUnderTest;
    later.append(second);
    second->shareRuntimeDirWith(*running);
    second->environment().insert("DISPLAY", qEnvironmentVariable("DISPLAY") + ".0");
    QVERIFY(second->start({"--toggle-save-to-file"}));
    QVERIFY(second->waitForExit());
    QVERIFY(running->waitForBalloonStartingWith("Information | Save to file is enabled"));
}

void SingleInstanceTest::simultaneousStartsMeet()
{
    // The AppUnderTest from init() is replaced by one that is never started; it serves only as the
    // runtime directory that laterStart shares.
    delete running;
    running = new AppUnderTest;
    writeFile(files.filePath("first.png"), samplePicture());
    const int before = uploadsNamed("first.png") + uploadsNamed("second.png");
    AppUnderTest* one = laterStart({"first.png"});
    AppUnderTest* two = laterStart({"second.png"});

    // Both files must be uploaded and exactly one start must stay running; the other one has
    // handed over and exits.
    QTRY_COMPARE_WITH_TIMEOUT(uploadsNamed("first.png") + uploadsNamed("second.png"), before + 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(int(one->process().state() == QProcess::Running)
                                  + int(two->process().state() == QProcess::Running), 1, 20000);
    AppUnderTest* ended = one->process().state() == QProcess::Running ? two : one;
    QVERIFY(ended->waitForExit());
}

void SingleInstanceTest::floodOfConnections_data()
{
    QTest::addColumn<int>("spareDescriptors");
    QTest::addColumn<int>("connections");
    // 200 spare descriptors against 400 connections, and 12 spare against 100, so the limit runs
    // out at different points.
    QTest::newRow("more connections than descriptors") << 200 << 400;
    QTest::newRow("descriptors run out before the channel is full") << 12 << 100;
}

// Connections of the same user that never say anything, more than the
// program may open files: it keeps its place and a later start still hands
// over to it.
void SingleInstanceTest::floodOfConnections()
{
    QFETCH(int, spareDescriptors);
    QFETCH(int, connections);
    const qint64 pid = running->process().processId();
    const QString socket = running->instanceSocket();
    // The files it keeps open once it is up, its window and all.
    QVERIFY(running->waitForWindow());
    int atRest = openDescriptors(pid);
    auto settled = [&] {
        const int before = atRest;
        atRest = openDescriptors(pid);
        return atRest == before;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    // Sets both the soft and the hard open-file limit of the running process to the settled count
    // plus the spare descriptors.
    const rlimit limit{rlim_t(atRest + spareDescriptors), rlim_t(atRest + spareDescriptors)};
    QCOMPARE(::prlimit(pid_t(pid), RLIMIT_NOFILE, &limit, nullptr), 0);

    Flood flood;
    QVERIFY2(flood.open(socket, connections), qPrintable(flood.error));
    QVERIFY(QFileInfo::exists(socket));
    // The connections it holds are bounded, whatever the limit allows.
    if (spareDescriptors > vInstanceChannel::maxConnections)
        QVERIFY2(openDescriptors(pid) <= atRest + vInstanceChannel::maxConnections + 4,
                 qPrintable(QString("%1 descriptors open").arg(openDescriptors(pid))));

    // Even while every flood connection is still held, a later start must hand over to the same
    // running instance.
    QVERIFY(laterStart({"--toggle-save-to-file"})->waitForExit());
    QVERIFY(running->waitForBalloonStartingWith("Information | Save to file is enabled"));
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
