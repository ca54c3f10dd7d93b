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

namespace {

// Answers the next modal directory dialog: picks dir, or cancels when empty.
void answerDirectoryDialog(const QString& dir, QString* caption)
{
    QTimer::singleShot(0, [=] {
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
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fileNameIsTheTimeWithTheFormat();
    void droppedFilesKeepTheirExtension_data();
    void droppedFilesKeepTheirExtension();
    void savedPathTakesThePlaceOfTheLink();
    void askModeSavesIntoTheChosenFolder();
    void askModeCancelledShowsNothing();
    void unwritableFolderIsAnError();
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

void SaveToFileTest::init()
{
    vSettings::instance()->setValue("s2fEnabled", true);
    vSettings::instance()->setValue("s2fSaveType", 1);
    vSettings::instance()->setValue("s2fDirectoryPath", target.path());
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
    const QString path = vFile().save("bytes", "jpeg");
    const QDateTime after = QDateTime::currentDateTime();

    const QRegularExpressionMatch match =
        QRegularExpression("^(.*)/(\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3})\\.jpeg$").match(path);
    QVERIFY2(match.hasMatch(), qPrintable(path));
    QCOMPARE(match.captured(1), target.path());
    const QDateTime stamp = QDateTime::fromString(match.captured(2), "yyyy-MM-dd hh.mm.ss.zzz");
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
    const QString logPath = QCoreApplication::applicationDirPath() + "/last.txt";
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    window->uploadData("png bytes", "png", "ignored.png", QString(), false);

    const QString path = QGuiApplication::clipboard()->text();
    QVERIFY(path.startsWith(target.path() + "/") && path.endsWith(".png"));
    QVERIFY(QFile::exists(path));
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

void SaveToFileTest::unwritableFolderIsAnError()
{
    QFile plain(target.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& dir : {target.filePath("missing-folder"), plain.fileName()}) {
        vSettings::instance()->setValue("s2fDirectoryPath", dir);
        balloons->clear();
        window->uploadData("bytes", "png", "x.png", QString(), false);
        QCOMPARE(balloons->balloons(), QStringList{"Error | E:0"});
        QCOMPARE(window->getDropArea()->text(), QString("E:0"));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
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
        QVERIFY(taken.open(QIODevice::NewOnly));
        taken.write("old");
    }
    const QString path = vFile::saveInto(folder.path(), "new", "jpeg");
    QVERIFY2(path.endsWith(" (2).jpeg"), qPrintable(path));
    QCOMPARE(QFileInfo(path).path(), folder.path());
    QFile original(path.left(path.size() - QString(" (2).jpeg").size()) + ".jpeg");
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), QByteArray("old"));
}

QTEST_MAIN(SaveToFileTest)
#include "tst_savetofile.moc"
