/*
 * Tests the save-to-file mode of the sender window, driven through vSettings (s2fEnabled,
 * s2fSaveType, s2fDirectoryPath) and observed through the clipboard, the recorded balloons, the
 * drop area's text and the window's finished signal. init resets the settings, empties the target
 * folder and puts "sentinel" on the clipboard, so each test can tell whether a save happened at
 * all. Failure paths are forced with two scoped helpers: one caps the size of files this process
 * writes, the other drops root's right to ignore folder permissions. Both restore the process
 * state in their destructors.
 */
#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vFile.h"
#include "vSender.h"
#include "vSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// Files this process writes may grow to at most the given size: a write
// beyond it fails with "File too large" instead of ending the process.
class FileSizeLimit
{
public:
    // Keeps the hard maximum and lowers only the soft limit, so the destructor can raise it back
    // again. SIGXFSZ is ignored before the limit is lowered, so the first write past the limit
    // already fails with EFBIG.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {bytes, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the signal handler, so the default SIGXFSZ action returns only
    // once no lowered limit remains.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }

private:
    // The limits in force before construction, put back by the destructor.
    rlimit saved;
    sighandler_t previous;
};

// Root writes into any folder. With the capabilities that allow it out of
// force in this thread, a folder's permissions hold for it as for anyone.
class FolderPermissionsHold
{
public:
    // With version 3 of the header, capget fills two data words: capabilities 0–31 are in the
    // first and 32–63 in the second. Both DAC capabilities are below 32, so only reduced[0]
    // changes. Only the effective set is cleared; the permitted set stays, which is what lets the
    // destructor's capset raise them again.
    FolderPermissionsHold()
    {
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved, sizeof saved);
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, reduced);
    }
    ~FolderPermissionsHold() { syscall(SYS_capset, &header, saved); }

private:
    // Pid 0 addresses the calling thread.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
};

// Byte i is i*7 + i/4096, truncated to a char. The second term makes each 4096-byte block differ.
// For example, byte 4096 is 28673, which truncates to 1, while byte 0 is 0. Without that term both
// would be 0, because 7*4096 is a multiple of 256. A block copied to the wrong offset therefore
// shows up in the comparison.
QByteArray numbered(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 4096);
    return bytes;
}

// Answers the next modal directory dialog: picks dir, or cancels when empty.
void answerDirectoryDialog(const QString& dir, QString* caption)
{
    // Queued with a zero delay, so the lambda runs only once an event loop spins, which is inside
    // the dialog's own exec. The caller must open the dialog right after this call, and the
    // caption's owner must still be alive by then.
    QTimer::singleShot(0, [=] {
        // If no modal widget appears in time, the lambda returns here and the test fails on the
        // caption comparison.
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *caption = dialog->windowTitle();
        if (dir.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(dir);
            dialog->selectFile(dir);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
}

} // namespace

class SaveToFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: creates the shared window and the balloon recorder for every test.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fileNameIsTheTimeWithTheFormat();
    void droppedFilesKeepTheirExtension_data();
    void droppedFilesKeepTheirExtension();
    void savedPathTakesThePlaceOfTheLink();
    void askModeSavesIntoTheChosenFolder();
    void askModeCancelledShowsNothing();
    void unwritableFolderIsAnError_data();
    void unwritableFolderIsAnError();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void droppedFilesAreCopiedWhole_data();
    void droppedFilesAreCopiedWhole();
    void noFolderSetSavesIntoHome();
    void picturesOfTheSameMillisecondAllSurvive_data();
    void picturesOfTheSameMillisecondAllSurvive();

private:
    QTemporaryDir target;
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
};

void SaveToFileTest::initTestCase()
{
    // Anything that would still go out lands on a port where nobody listens.
    vSettings::instance()->setValue("serverAddress", "127.0.0.1:9");
    window = new vSender(QString());
    window->show();
    balloons = new BalloonRecorder;
}

// Save type 1 writes into s2fDirectoryPath; the ask-mode tests switch it to 2 themselves, and this
// reset undoes that for the next test.
void SaveToFileTest::init()
{
    vSettings::instance()->setValue("s2fEnabled", true);
    vSettings::instance()->setValue("s2fSaveType", 1);
    vSettings::instance()->setValue("s2fDirectoryPath", target.path());
    // Emptying the target folder lets tests count saved files from zero.
    for (const QString& name : QDir(target.path()).entryList(QDir::Files))
        QFile::remove(target.filePath(name));
    balloons->clear();
    QGuiApplication::clipboard()->setText("sentinel");
}

void SaveToFileTest::cleanupTestCase()
{
    delete balloons;
    delete window;
}

void SaveToFileTest::fileNameIsTheTimeWithTheFormat()
{
    const QDateTime before = QDateTime::currentDateTime();
    // A default vFile takes its folder from s2fDirectoryPath, which init set to the target.
    const QString path = vFile().save("bytes", "jpeg");
    const QDateTime after = QDateTime::currentDateTime();

    const QRegularExpressionMatch match =
        QRegularExpression("^(.*)/(\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3})\\.jpeg$").match(path);
    QVERIFY2(match.hasMatch(), qPrintable(path));
    QCOMPARE(match.captured(1), target.path());
    const QDateTime stamp = QDateTime::fromString(match.captured(2), "yyyy-MM-dd hh.mm.ss.zzz");
    // The stamp must fall between the two clock readings, with one millisecond of slack below.
    QVERIFY(stamp >= before.addMSecs(-1) && stamp <= after);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("bytes"));
}

void SaveToFileTest::droppedFilesKeepTheirExtension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("extension");
    QTest::newRow("jpg becomes jpeg") << "photo.JPG" << "jpeg";
    QTest::newRow("text stays text") << "notes.txt" << "txt";
    // The source name holds "..", so mkpath first creates the x.p folder for the path to resolve.
    // The expected pattern has no slash, so nothing of the path may reach the saved name.
    QTest::newRow("no path tricks") << "x.p/../ng" << "ng";
}

void SaveToFileTest::droppedFilesKeepTheirExtension()
{
    QFETCH(QString, fileName);
    QFETCH(QString, extension);
    QTemporaryDir source;
    QDir(source.path()).mkpath(QFileInfo(source.filePath(fileName)).path());
    QFile file(source.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("dropped");
    file.close();

    window->changed(file.fileName());

    const QStringList saved = QDir(target.path()).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\." + extension + "$")
                 .match(saved.first())
                 .hasMatch(),
             qPrintable(saved.first()));
}

void SaveToFileTest::savedPathTakesThePlaceOfTheLink()
{
    QSignalSpy finished(window, SIGNAL(finished()));
    // Created empty, so that afterwards its content is exactly what this one save wrote. It is
    // removed at the end so later tests do not see it.
    const QString logPath = QCoreApplication::applicationDirPath() + "/last.txt";
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    window->uploadData("png bytes", "png", "ignored.png", QString(), false);

    const QString path = QGuiApplication::clipboard()->text();
    QVERIFY(path.startsWith(target.path() + "/") && path.endsWith(".png"));
    QVERIFY(QFile::exists(path));
    // In this mode the saved path takes the place of the server's link and reply.
    QCOMPARE(window->getLastLink(), path);
    QCOMPARE(window->getLastReply(), path);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(balloons->balloons(),
             QStringList{"Screenshot was successfully uploaded | Click here for copy link to clipboard\n" + path});
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()), path + "\n");
    log.remove();
}

void SaveToFileTest::askModeSavesIntoTheChosenFolder()
{
    QTemporaryDir chosen;
    vSettings::instance()->setValue("s2fSaveType", 2);
    QString caption;
    // Must be called before uploadData, which opens the modal dialog this answers.
    answerDirectoryDialog(chosen.path(), &caption);

    window->uploadData("bytes", "jpeg", "x.jpg", QString(), false);

    QCOMPARE(caption, QString("Select directory where screenshot will be saved"));
    QCOMPARE(QDir(chosen.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(chosen.path() + "/"));
}

void SaveToFileTest::askModeCancelledShowsNothing()
{
    vSettings::instance()->setValue("s2fSaveType", 2);
    QString caption;
    answerDirectoryDialog(QString(), &caption);

    window->uploadData("bytes", "jpeg", "x.jpg", QString(), false);

    QCOMPARE(caption, QString("Select directory where screenshot will be saved"));
    QVERIFY(balloons->balloons().isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
    QCOMPARE(window->getDropArea()->text(), QString("drop\nhere"));
    QVERIFY(!window->getDropArea()->isBusy());
}

void SaveToFileTest::unwritableFolderIsAnError_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing-folder" << "No such file or directory";
    QTest::newRow("a file in the folder's place") << "plain-file" << "Not a directory";
    QTest::newRow("read-only folder") << "read-only" << "Permission denied";
}

void SaveToFileTest::unwritableFolderIsAnError()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    const QString dir = target.filePath(folder);
    // Opening for writing creates an empty file where the folder should be, so the save meets "Not
    // a directory".
    if (folder == "plain-file")
        QVERIFY(QFile(dir).open(QIODevice::WriteOnly));
    if (folder == "read-only") {
        QVERIFY(QDir(target.path()).mkdir(folder));
        // Owner read and execute only: the folder can be listed but not written to.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    vSettings::instance()->setValue("s2fDirectoryPath", dir);
    QSignalSpy finished(window, SIGNAL(finished()));

    {
        // Scoped to the upload only. Without it, a test running as root would write into the
        // read-only folder and get no error.
        FolderPermissionsHold permissions;
        window->uploadData("bytes", "png", "x.png", QString(), false);
    }

    const QString shown = "E:0 Could not save into " + dir + ": " + reason;
    QCOMPARE(balloons->balloons(), QStringList{"Error | " + shown});
    QCOMPARE(window->getDropArea()->text(), shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
    QCOMPARE(finished.count(), 0);
    if (folder == "read-only")
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
    // Gives the owner write access back so QTemporaryDir can delete the folder. On the other rows
    // the call only touches a file or a missing path.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A write that fails midway is a failure: the user is told why, nothing
// reaches the clipboard, and no partial file stays behind.
void SaveToFileTest::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");

    // Three MiB against a one-MiB limit, so the write fails after part of the data is out.
    QTest::newRow("picture bytes") << "bytes" << qint64(3 << 20) << qint64(1 << 20);
    QTest::newRow("dropped file") << "file" << qint64(3 << 20) << qint64(1 << 20);
    // Larger than a byte array holds: read whole, such a file came out as
    // nothing and an empty file was reported saved. The size limit cuts the
    // copy short after a few pieces, so the suite writes a few MiB, not
    // 3 GiB; the file itself is sparse and takes no room on the disk.
    QTest::newRow("dropped file of 3 GiB") << "file" << (qint64(3) << 30) << qint64(16 << 20);
}

void SaveToFileTest::failedWriteLeavesNothing()
{
    QFETCH(QString, source);
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    QTemporaryDir dropped;
    QFile file(dropped.filePath("big.png"));
    if (source == "file") {
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The source is sized before the limit is set, because the limit applies to every file
        // this process writes, including this one.
        QVERIFY(file.resize(size));
        file.close();
    }
    QSignalSpy finished(window, SIGNAL(finished()));

    {
        FileSizeLimit fileSize{rlim_t(limit)};
        if (source == "file")
            window->changed(file.fileName());
        else
            window->uploadData(QByteArray(int(size), 'b'), "png", "x.png", QString(), false);
    }

    const QString shown = "E:0 Could not save into " + target.path() + ": File too large";
    QCOMPARE(balloons->balloons(), QStringList{"Error | " + shown});
    QCOMPARE(window->getDropArea()->text(), shown);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
    QCOMPARE(finished.count(), 0);
    // A failed save must also release the drop area, or the next drop would find it busy.
    QVERIFY(!window->getDropArea()->isBusy());
}

void SaveToFileTest::droppedFilesAreCopiedWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    // The rows sit on the piece edges their names give. For example, (5 << 20) + 3 is 5242883
    // bytes: five whole MiB and a three-byte rest.
    QTest::newRow("one piece exactly") << (1 << 20);
    QTest::newRow("several pieces and a rest") << (5 << 20) + 3;
}

void SaveToFileTest::droppedFilesAreCopiedWhole()
{
    QFETCH(int, size);
    QTemporaryDir dropped;
    const QByteArray content = numbered(size);
    QFile file(dropped.filePath("shot.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(size));
    file.close();

    window->changed(file.fileName());

    const QString path = QGuiApplication::clipboard()->text();
    QCOMPARE(QFileInfo(path).path(), target.path());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // QVERIFY with == rather than QCOMPARE, so a mismatch does not print megabytes of bytes.
    QVERIFY(saved.readAll() == content);
}

// The settings dialog never opened: the picture goes where the dialog would
// have pointed, the home folder, and not to the root of the file system.
void SaveToFileTest::noFolderSetSavesIntoHome()
{
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    vSettings::instance()->setValue("s2fDirectoryPath", QString());

    window->uploadData("bytes", "png", "x.png", QString(), false);
    // HOME is restored before any check, so a failing comparison cannot leave it redirected for
    // later tests.
    qputenv("HOME", realHome);

    const QString path = QGuiApplication::clipboard()->text();
    QCOMPARE(QFileInfo(path).path(), home.path());
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QCOMPARE(balloons->balloons().size(), 1);
    QVERIFY(balloons->balloons().first().endsWith(path));
}

void SaveToFileTest::picturesOfTheSameMillisecondAllSurvive_data()
{
    QTest::addColumn<QString>("folderName");
    QTest::newRow("plain folder") << "shots";
    // Markers that a formatted name would replace with the counter.
    QTest::newRow("folder named with markers") << "100%1 %2 %3";
}

void SaveToFileTest::picturesOfTheSameMillisecondAllSurvive()
{
    QFETCH(QString, folderName);
    QVERIFY(QDir(target.path()).mkpath(folderName));
    const QDir folder(target.filePath(folderName));
    QStringList paths;
    // Fifty saves in a tight loop, so many of them share a millisecond. Fifty distinct paths, each
    // still holding its own number, show that no save overwrote another.
    for (int i = 0; i < 50; ++i)
        paths.append(vFile::saveInto(folder.path(), QByteArray::number(i), "png"));
    for (const QString& path : paths)
        QCOMPARE(QFileInfo(path).path(), folder.path());
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 50);
    for (int i = 0; i < 50; ++i) {
        QFile file(paths[i]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::number(i));
    }

    // Occupy every name of the next two seconds: the new picture must take a
    // counted name and leave the existing file as it was.
    const QDateTime start = QDateTime::currentDateTime();
    for (int ms = 0; ms < 2000; ++ms) {
        QFile taken(folder.filePath(start.addMSecs(ms).toString("yyyy-MM-dd hh.mm.ss.zzz") + ".jpeg"));
        // NewOnly fails if the name already exists, so each millisecond's name is taken exactly
        // once.
        QVERIFY(taken.open(QIODevice::NewOnly));
        taken.write("old");
    }
    const QString path = vFile::saveInto(folder.path(), "new", "jpeg");
    QVERIFY2(path.endsWith(" (2).jpeg"), qPrintable(path));
    QCOMPARE(QFileInfo(path).path(), folder.path());
    // Removing the " (2)" suffix gives the occupied name, which must still hold "old".
    QFile original(path.left(path.size() - QString(" (2).jpeg").size()) + ".jpeg");
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), QByteArray("old"));
}

QTEST_MAIN(SaveToFileTest)
#include "tst_savetofile.moc"
