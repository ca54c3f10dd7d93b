#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vDll.h"
#include "vLibraryFolder.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXWindowProperty.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace vTestData;

namespace {

const QByteArray copyData = "_VSENDER_COPYDATA";

quint32 windowIdOf(QWidget* widget)
{
    return quint32(widget->windowHandle()->winId());
}

// Counts the changes of the hand-over property that reach a window of this
// process. Installed after the main window's filter, it sees each event
// first, so once it has counted one the main window has seen it too.
class PropertyChanges : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->state == XCB_PROPERTY_NEW_VALUE && notify->atom == atom())
            ++count;
        return false;
    }

    int count = 0;

private:
    static xcb_atom_t atom()
    {
        static xcb_atom_t value = XCB_NONE;
        if (value == XCB_NONE) {
            xcb_connection_t* connection = QX11Info::connection();
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, false, copyData.size(), copyData.constData()), nullptr);
            value = reply->atom;
            free(reply);
        }
        return value;
    }
};

// How many bytes of events wait to be read by the inotify instance of this
// process that watches the folder; -1 while none watches it. The kernel
// lists each watch with the folder's inode among the descriptor's details.
int unreadEvents(const QString& folder)
{
    struct stat info;
    if (stat(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const QByteArray watch = "ino:" + QByteArray::number(qulonglong(info.st_ino), 16) + " ";
    for (const QString& fd : QDir("/proc/self/fdinfo").entryList(QDir::Files)) {
        QFile details("/proc/self/fdinfo/" + fd);
        if (!details.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : details.readAll().split('\n')) {
            int unread = 0;
            if (line.startsWith("inotify wd:") && line.contains(watch) && ioctl(fd.toInt(), FIONREAD, &unread) == 0)
                return unread;
        }
    }
    return -1;
}

// A media player of the tests: the fake player program copied under the
// player's name, writing a picture file in the pieces asked for.
class FakePlayer
{
public:
    FakePlayer(const QString& binDir, const QString& name, const QString& folder, const QString& source,
               const QString& target)
    {
        const QString copy = binDir + "/" + name;
        QFile::copy(VSENDER_FAKE_PLAYER, copy);
        QFile::setPermissions(copy, QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        process.setWorkingDirectory(folder);
        process.start(copy, {source, target});
    }

    ~FakePlayer()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    bool command(const QString& line)
    {
        process.write(line.toUtf8() + "\n");
        QTRY_LOOP_IMPL(process.canReadLine(), 10000, 20);
        return process.readLine() == "ok\n";
    }

    // Writes size bytes in pieces into a folder that the hook library
    // watches. The library tells a player's file by the player holding it
    // open while the library handles the file's events, so this returns once
    // the library has read the events of the last byte, which it reads only
    // after it has handled those of the others.
    bool write(int pieces, qint64 size, const QString& folder)
    {
        bool done = true;
        for (int i = 0; i < pieces && done; ++i)
            done = command(QString("write %1").arg((size - 1) / pieces + (i == pieces - 1 ? (size - 1) % pieces : 0)));
        return done && seen(folder) && command("write 1") && seen(folder);
    }

    bool isRunning() { return process.waitForStarted(5000); }

private:
    static bool seen(const QString& folder)
    {
        QTRY_LOOP_IMPL(unreadEvents(folder) == 0, 10000, 10);
        return unreadEvents(folder) == 0;
    }

    QProcess process;
};

// A player's name of this test run alone: the hook library watches every
// process of the user by that name, also those of tests running beside.
QString own(const QString& name)
{
    return name + QString::number(QCoreApplication::applicationPid());
}

} // namespace

// The media-player bridge: the calls that the hook library receives (a
// recording stand-in found by its bare name), the files that the main window
// takes from it, and the real hook library with players of its own.
class BridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startsInOrder();
    void watchListFollowsTheNames_data();
    void watchListFollowsTheNames();
    void anySettingResendsTheWatchList();
    void newNativeWindowIsHandedOver();
    void messages_data();
    void messages();
    void hookLibraryReportsWhatPlayersWrite_data();
    void hookLibraryReportsWhatPlayersWrite();
    void hookLibraryIgnoresOtherFiles();

private:
    QStringList recordedCalls();
    void clearRecordedCalls();
    int uploads() const { return server.requests().size(); }

    RawHttpServer server;
    vSender* window = nullptr;
    QWidget* other = nullptr;
    BalloonRecorder* balloons = nullptr;
    PropertyChanges changes;
    QLibrary recorder;
    QTemporaryDir files;
    QTemporaryDir config;
};

void BridgeTest::initTestCase()
{
    // As the program does; file names are UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QVERIFY(server.listen());
    server.setReply(200, "stored.png");
    vSettings::instance()->setValue("serverAddress", server.address());
    balloons = new BalloonRecorder;
    window = new vSender(QString());
    window->applyWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    other = new QWidget;
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other));
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&changes);

    // The same library that the main window's bridge loaded from beside the test.
    recorder.setFileName(vLibraryFolder::fileFor(vDll::libraryName));
    QVERIFY2(recorder.load(), qPrintable(recorder.errorString()));
    QVERIFY(recorder.resolve("recordedCalls"));

    // The real hook library looks for the pictures folder here.
    QVERIFY(QDir().mkpath(files.filePath("pictures")));
    writeFile(config.filePath("user-dirs.dirs"),
              "XDG_PICTURES_DIR=\"" + QFile::encodeName(files.filePath("pictures")) + "\"\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
}

void BridgeTest::init()
{
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    vSettings::instance()->setValue("enableMP", true);
    vSettings::instance()->setValue("MPNames", QString());
    clearRecordedCalls();
    balloons->clear();
}

void BridgeTest::cleanupTestCase()
{
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&changes);
    delete other;
    delete window;
    delete balloons;
}

QStringList BridgeTest::recordedCalls()
{
    const auto calls = reinterpret_cast<const char* (*)()>(recorder.resolve("recordedCalls"));
    return QString::fromUtf8(calls()).split('\n', Qt::SkipEmptyParts);
}

void BridgeTest::clearRecordedCalls()
{
    reinterpret_cast<void (*)()>(recorder.resolve("clearRecordedCalls"))();
}

void BridgeTest::startsInOrder()
{
    // Recorded while initTestCase built and showed the window.
    clearRecordedCalls();
    delete window;
    QCOMPARE(recordedCalls(), QStringList{"hookUninstall"});

    clearRecordedCalls();
    vSettings::instance()->setValue("MPNames", QString("a.exe"));
    clearRecordedCalls();
    window = new vSender(QString());
    QCOMPARE(recordedCalls(), (QStringList{"clearWatchingApps", "addWatchingApp a.exe", "hookInstall"}));
    // The new window's filter came after ours; ours goes first again.
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&changes);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&changes);
    window->applyWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QStringList afterShow = recordedCalls().mid(3);
    QVERIFY(!afterShow.isEmpty());
    for (const QString& call : afterShow)
        QCOMPARE(call, "setHWND " + QString::number(windowIdOf(window)));
}

void BridgeTest::watchListFollowsTheNames_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("empty part") << "a.exe,,b.exe"
                                << QStringList{"clearWatchingApps", "addWatchingApp a.exe", "addWatchingApp b.exe"};
    QTest::newRow("blank after the comma")
        << "a.exe, b.exe" << QStringList{"clearWatchingApps", "addWatchingApp a.exe", "addWatchingApp  b.exe"};
    QTest::newRow("empty") << "" << QStringList{"clearWatchingApps"};
    QTest::newRow("only commas") << ",," << QStringList{"clearWatchingApps"};
    QTest::newRow("spaces and other scripts")
        << "my player.exe,плеер.exe,播放器"
        << QStringList{"clearWatchingApps", "addWatchingApp my player.exe", "addWatchingApp плеер.exe",
                       "addWatchingApp 播放器"};
}

void BridgeTest::watchListFollowsTheNames()
{
    QFETCH(QString, names);
    QFETCH(QStringList, calls);
    vSettings::instance()->setValue("MPNames", names);
    QCOMPARE(recordedCalls(), calls);
}

void BridgeTest::anySettingResendsTheWatchList()
{
    vSettings::instance()->setValue("MPNames", QString("a.exe"));
    clearRecordedCalls();
    vSettings::instance()->setValue("screen_src", 1);
    vSettings::instance()->setValue("serverAddress", server.address());
    QCOMPARE(recordedCalls(), (QStringList{"clearWatchingApps", "addWatchingApp a.exe", "clearWatchingApps",
                                           "addWatchingApp a.exe"}));
}

void BridgeTest::newNativeWindowIsHandedOver()
{
    // New window flags may give the window a new native window.
    window->applyWindowFlags(window->windowFlags() ^ Qt::WindowStaysOnTopHint);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!recordedCalls().isEmpty());
    QCOMPARE(recordedCalls().last(), "setHWND " + QString::number(windowIdOf(window)));

    // Whenever Qt says the native window changed, it is handed over.
    clearRecordedCalls();
    QEvent changed(QEvent::WinIdChange);
    QCoreApplication::sendEvent(window, &changed);
    QCOMPARE(recordedCalls(), QStringList{"setHWND " + QString::number(windowIdOf(window))});
}

void BridgeTest::messages_data()
{
    const QByteArray png = samplePicture();
    const QString picture = writeFile(files.filePath("a.png"), png);
    // 255 units of path; the rest of a 300-unit text is cut off.
    const QString longName = files.filePath(QString(255 - files.path().size() - 5, 'n') + ".png");
    writeFile(longName, png);
    QCOMPARE(longName.size(), 255);
    const QString overlong = "FILE" + longName + QString(41, 'x');
    QCOMPARE(overlong.size(), 300);

    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("toOtherWindow");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("uploadedName");
    QTest::addColumn<QByteArray>("uploaded");
    QTest::addColumn<QString>("balloon");

    QTest::newRow("file") << true << false << "FILE" + picture << "a.png" << png << "";
    QTest::newRow("any four units first") << true << false << "\u0001\u00ff\u4e2d?" + picture << "a.png" << png
                                          << "";
    QTest::newRow("ends at a NUL") << true << false << "FILE" + picture + QChar(0) + "/junk" << "a.png" << png << "";
    QTest::newRow("cut at 259 units") << true << false << overlong << longName.mid(longName.lastIndexOf('/') + 1)
                                      << png << "";
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && QImage::fromData(png).save(&buffer, "JPEG"));
    QTest::newRow("a JPEG") << true << false << "FILE" + writeFile(files.filePath("b.jpg"), jpeg) << "b.jpg" << jpeg
                            << "";
    // The bytes decide, not the name.
    QTest::newRow("a picture named as text") << true << false << "FILE" + writeFile(files.filePath("shot.txt"), png)
                                             << "shot.txt" << png << "";

    // Any program on the display can hand a path over: what is not a
    // picture stays where it is, and the user is told.
    const QString refused = "Error | A media player handed over a file that is no picture; it was not uploaded: ";
    const auto refusedRow = [&](const char* row, const QString& name, const QByteArray& content) {
        const QString path = writeFile(files.filePath(name), content);
        QTest::newRow(row) << true << false << "FILE" + path << "" << QByteArray() << refused + path;
    };
    refusedRow("text named as a picture", "notes.png", "picture a\n");
    refusedRow("a private key", "id_ed25519",
               "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
               "-----END OPENSSH PRIVATE KEY-----\n");
    refusedRow("a password file", "shadow", "root:$y$j9T$abc:19000:0:99999:7:::\n");
    refusedRow("an empty file", "empty.png", QByteArray());
    refusedRow("only a picture's signature", "cut.png", png.left(16));
    // Text that Qt would read as a picture: ordinary text files pass for these.
    refusedRow("an XPM picture", "icon.xpm",
               "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n");
    QTest::newRow("only the prefix") << true << false << "FILE"
                                     << "" << QByteArray() << "Error | Cannot read : ";
    QTest::newRow("a directory") << true << false << "FILE" + files.path() << "" << QByteArray()
                                 << "Error | Not a regular file: " + files.path();
    QTest::newRow("a missing file") << true << false << "FILE" + files.filePath("missing.png") << ""
                                    << QByteArray() << "Error | Cannot read " + files.filePath("missing.png") + ": ";
    QTest::newRow("enableMP off") << false << false << "FILE" + picture << "" << QByteArray() << "";
    QTest::newRow("another window") << true << true << "FILE" + picture << "" << QByteArray() << "";
}

void BridgeTest::messages()
{
    QFETCH(bool, enabled);
    QFETCH(bool, toOtherWindow);
    QFETCH(QString, text);
    QFETCH(QString, uploadedName);
    QFETCH(QByteArray, uploaded);
    QFETCH(QString, balloon);
    vSettings::instance()->setValue("enableMP", enabled);
    const quint32 target = windowIdOf(toOtherWindow ? other : static_cast<QWidget*>(window));
    XWindowProperty::remove(target, copyData);
    const int before = uploads();
    const int seen = changes.count;

    QVERIFY(XWindowProperty::setUtf16(target, copyData, text));
    QTRY_COMPARE(changes.count, seen + 1);
    const bool taken = !uploadedName.isEmpty() || !balloon.isEmpty();
    QCOMPARE(XWindowProperty::exists(target, copyData), !taken);
    if (!uploadedName.isEmpty()) {
        QTRY_COMPARE(uploads(), before + 1);
        const ImagePart part = imagePartOf(server.requests().last().body);
        QCOMPARE(part.fileName, uploadedName);
        QCOMPARE(part.data, uploaded);
        // Without a gallery the upload names its author.
        QVERIFY(server.requests().last().body.contains("name=\"author\""));
    } else if (!balloon.isEmpty()) {
        QTRY_VERIFY(!balloons->balloons().isEmpty());
        QVERIFY2(balloons->last().startsWith(balloon), qPrintable(balloons->last()));
    }
    if (!taken) {
        QCOMPARE(balloons->balloons(), QStringList());
        XWindowProperty::remove(target, copyData);
    }
    QCOMPARE(uploads(), before + (uploadedName.isEmpty() ? 0 : 1));
}

void BridgeTest::hookLibraryReportsWhatPlayersWrite_data()
{
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("intoPictures");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QString>("writtenAs");
    QTest::addColumn<QString>("reportedAs");

    const QString mpv = own("mpv");
    QTest::newRow("its working folder") << mpv << "other," + mpv << false << 1 << "shot.png" << "shot.png";
    QTest::newRow("the pictures folder") << mpv << mpv << true << 1 << "shot.jpg" << "shot.jpg";
    QTest::newRow("slowly, in many pieces") << mpv << mpv << false << 12 << "slow.png" << "slow.png";
    QTest::newRow("renamed into place") << mpv << mpv << false << 3 << "shot.part" << "final.png";
    QTest::newRow("name with a space") << own("my player ") << own("my player ") << false << 2 << "a.png" << "a.png";
    QTest::newRow("name in Cyrillic") << own("плеер") << own("плеер") << true << 2 << "снимок.png" << "снимок.png";
}

void BridgeTest::hookLibraryReportsWhatPlayersWrite()
{
    QFETCH(QString, player);
    QFETCH(QString, names);
    QFETCH(bool, intoPictures);
    QFETCH(int, pieces);
    QFETCH(QString, writtenAs);
    QFETCH(QString, reportedAs);
    QTemporaryDir bin;
    QTemporaryDir work;
    const QString folder = intoPictures ? files.filePath("pictures") : work.path();
    const QByteArray content = samplePicture();
    const QString source = writeFile(work.filePath("source"), content);
    vSettings::instance()->setValue("MPNames", names);

    FakePlayer fake(bin.path(), player, work.path(), source, folder + "/" + writtenAs);
    QVERIFY(fake.isRunning());
    vDll hook(VSENDER_HOOK_LIBRARY);
    hook.setHwnd(windowIdOf(window));
    QTRY_VERIFY_WITH_TIMEOUT(unreadEvents(folder) >= 0, 10000);

    const int before = uploads();
    QVERIFY(fake.write(pieces, content.size(), folder));
    QCOMPARE(uploads(), before);
    QVERIFY(fake.command("close"));
    if (writtenAs != reportedAs)
        QVERIFY(fake.command("rename " + folder + "/" + reportedAs));
    QTRY_COMPARE_WITH_TIMEOUT(uploads(), before + 1, 10000);
    const ImagePart part = imagePartOf(server.requests().last().body);
    QCOMPARE(part.fileName, reportedAs);
    QCOMPARE(part.data, content);
}

void BridgeTest::hookLibraryIgnoresOtherFiles()
{
    QTemporaryDir bin;
    QTemporaryDir work;
    const QString source = writeFile(work.filePath("source"), samplePicture());
    vSettings::instance()->setValue("MPNames", own("mpv") + ", " + own("vlc"));

    // Same folder, but not a watched name (the blank after the comma stays
    // in the name), and a file of the watched player that is no picture.
    FakePlayer stranger(bin.path(), own("vlc"), work.path(), source, "stranger.png");
    FakePlayer notes(bin.path(), own("mpv"), work.path(), source, "notes.txt");
    QVERIFY(stranger.isRunning() && notes.isRunning());
    vDll hook(VSENDER_HOOK_LIBRARY);
    hook.setHwnd(windowIdOf(window));
    QTRY_VERIFY_WITH_TIMEOUT(unreadEvents(work.path()) >= 0, 10000);

    const int before = uploads();
    QVERIFY(stranger.write(2, 1000, work.path()) && stranger.command("close"));
    QVERIFY(notes.write(2, 1000, work.path()) && notes.command("close"));
    // Reported in the order written: once this one is in, the others
    // would have been before it.
    FakePlayer player(bin.path(), own("mpv"), work.path(), source, "last.png");
    QVERIFY(player.write(1, 1000, work.path()) && player.command("close"));
    QTRY_COMPARE_WITH_TIMEOUT(uploads(), before + 1, 10000);
    QCOMPARE(imagePartOf(server.requests().last().body).fileName, QString("last.png"));
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    QCOMPARE(uploads(), before + 1);
}

QTEST_MAIN(BridgeTest)
#include "tst_bridge.moc"
