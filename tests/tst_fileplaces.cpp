/*
 * Starts the built program with different server.txt and last.txt files beside it and in its
 * configuration and data folders, and checks which file it reads and which it writes. A single
 * recording server answers every upload with a fixed file name, so a successful upload yields a
 * known link. upload() starts the program on the sample picture and polls its balloons until a
 * success or an error shows. Tests count requests against the count taken before the upload,
 * because the server stays up across every row.
 */
#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vTestData.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace vTestData;

// Where the real program finds server.txt and last.txt: beside itself first,
// then in the user's configuration and data folders.
class FilePlacesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void serverAddress_data();
    void serverAddress();
    void linkLog_data();
    void linkLog();

private:
    // Starts the program uploading the sample and waits for the link or the error.
    bool upload(AppUnderTest& app);
    // Creates missing parent folders first; a failed open fails the calling test.
    static void writeText(const QString& path, const QString& text);
    static QString readText(const QString& path);

    RawHttpServer server;
    QTemporaryDir files;
};

void FilePlacesTest::initTestCase()
{
    QVERIFY(server.listen());
    // Every upload gets the answer stored.png, so the link is the server's address followed by
    // /stored.png.
    server.setReply(200, "stored.png");
    writeFile(files.filePath("sample.png"), samplePicture());
}

bool FilePlacesTest::upload(AppUnderTest& app)
{
    if (!app.start({files.filePath("sample.png")}))
        return false;
    auto answered = [&] {
        const QStringList balloons = app.balloons();
        // A balloon counts only when it starts with the success text or with Error, followed by "
        // | ".
        return !balloons.filter(QRegularExpression("^(Screenshot was successfully uploaded|Error) \\| ")).isEmpty();
    };
    // Polls every 50 ms for up to 20 seconds; the condition is checked once more after the loop to
    // give the result.
    QTRY_LOOP_IMPL(answered(), 20000, 50);
    return answered();
}

void FilePlacesTest::writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString FilePlacesTest::readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<none>");
}

void FilePlacesTest::serverAddress_data()
{
    QTest::addColumn<QString>("beside");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("readOnlyConfig");
    QTest::addColumn<bool>("reachesServer");

    // "server" stands for the test server's address, "-" for no file.
    const QString unreachable = "127.0.0.1:1";
    QTest::newRow("only in the configuration folder") << "-" << "server" << false << true;
    QTest::newRow("read-only configuration folder") << "-" << "server" << true << true;
    // The unreachable address is port 1 on loopback, where a connection fails, so reaching the
    // test server here shows that the file beside the program was read.
    QTest::newRow("beside the program wins") << "server" << unreachable << false << true;
    QTest::newRow("configured address used") << "-" << unreachable << false << false;
}

void FilePlacesTest::serverAddress()
{
    QFETCH(QString, beside);
    QFETCH(QString, configured);
    QFETCH(bool, readOnlyConfig);
    QFETCH(bool, reachesServer);

    AppUnderTest app;
    auto address = [&](const QString& text) { return text == "server" ? server.address() : text; };
    if (beside != "-")
        app.setServerAddress(address(beside));
    const QString folder = app.configDir() + "/vsender";
    // The address has spaces before it and a word after it; the rows that reach the server show
    // that only the address itself is used.
    writeText(folder + "/server.txt", "  " + address(configured) + "  ignored\n");
    if (readOnlyConfig) {
        // The folder and its parent lose write permission, so the program can only read there.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::setPermissions(app.configDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    const int before = server.requests().size();
    QVERIFY(upload(app));
    // Exactly one new request when the test server's address is the one in use, none otherwise.
    QCOMPARE(server.requests().size(), before + (reachesServer ? 1 : 0));
    if (!reachesServer)
        QVERIFY(app.waitForBalloonStartingWith("Error | E:0 Failed to connect to 127.0.0.1 port 1 "));
    app.stop();
    // Write permission comes back so that the temporary folders can be removed.
    QFile::setPermissions(app.configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void FilePlacesTest::linkLog_data()
{
    QTest::addColumn<bool>("besideLog");
    QTest::addColumn<bool>("userLog");
    QTest::addColumn<QString>("besideAfter");
    QTest::addColumn<QString>("userAfter");

    QTest::newRow("only in the data folder") << false << true << "<none>" << "old\nLINK\n";
    // With both logs present, the link is appended only to the one beside the program.
    QTest::newRow("beside the program wins") << true << true << "old\nLINK\n" << "old\n";
    QTest::newRow("none: none made") << false << false << "<none>" << "<none>";
}

void FilePlacesTest::linkLog()
{
    QFETCH(bool, besideLog);
    QFETCH(bool, userLog);
    QFETCH(QString, besideAfter);
    QFETCH(QString, userAfter);

    AppUnderTest app;
    app.setServerAddress(server.address());
    const QString beside = app.dir() + "/last.txt";
    const QString user = app.dataDir() + "/vsender/last.txt";
    if (besideLog)
        writeText(beside, "old\n");
    if (userLog)
        writeText(user, "old\n");

    QVERIFY(upload(app));
    const QString link = "http://" + server.address() + "/stored.png";
    // Retried, since the log may be written after the balloon shows.
    QTRY_COMPARE(readText(beside), QString(besideAfter).replace("LINK", link));
    QTRY_COMPARE(readText(user), QString(userAfter).replace("LINK", link));
}

QTEST_MAIN(FilePlacesTest)
#include "tst_fileplaces.moc"
