/*
 * Runs the built program as a separate process against a reference upload server and the X
 * clipboard, and checks what ends up on the clipboard, in balloons, in the link log and on the
 * server. init puts a sentinel text on the clipboard before each test, so an unchanged sentinel
 * proves that nothing was copied. The reference server starts once for all tests. Each test builds
 * its own AppUnderTest with a server address and, where needed, a log and an environment, starts
 * it with one file path, and waits on the clipboard or a balloon. cleanup drops SSL_CERT_FILE,
 * which the HTTPS test sets in this test process.
 */
#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vTestCertificates.h"
#include "vTestData.h"
#include "vTlsFront.h"
#include "vTrustStore.h"
#include "vXClipboard.h"

#include <QDir>
#include <QTest>

using namespace vTestData;

// The real program against the real reference server and the real X clipboard.
class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void namedFileBecomesLink_data();
    void namedFileBecomesLink();
    void serverErrorLeavesClipboardAlone_data();
    void serverErrorLeavesClipboardAlone();
    void httpsServerTrustedThroughSslCertFile_data();
    void httpsServerTrustedThroughSslCertFile();
    void badStartPathUploadsNothing_data();
    void badStartPathUploadsNothing();

private:
    // Started once in initTestCase and shared by every test that expects an upload to succeed.
    ReferenceServer server;
    // Temporary folder that holds the files each test writes and hands to the program.
    QTemporaryDir files;
};

void EndToEndTest::initTestCase()
{
    QVERIFY(server.start());
}

void EndToEndTest::init()
{
    XClipboard::setText("sentinel");
    // Waits until the clipboard reads back the sentinel, so a test never sees a link left by an
    // earlier test.
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));
}

void EndToEndTest::cleanup()
{
    // Only the trusted HTTPS row sets this in the test process; removing it keeps later tests on
    // the system store.
    qunsetenv("SSL_CERT_FILE");
}

void EndToEndTest::namedFileBecomesLink_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("picture") << "sample.png" << samplePicture();
    // A name with quotes, spaces and Cyrillic letters must still upload and produce a link.
    QTest::newRow("quotes, spaces, non-ASCII") << "my \"holiday\" фото.png" << samplePicture();
    // Image bytes that hold the default multipart delimiter line.
    QTest::newRow("delimiter inside the bytes")
        << "tricky.png"
        << QByteArray(samplePicture() + "\r\n------------TSrVsleyvjLUMocQf0NMuB\r\nContent-Disposition: form-data; "
                                        "name=\"author\"\r\n\r\nforged\r\n");
}

void EndToEndTest::namedFileBecomesLink()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    const QString path = writeFile(files.filePath(fileName), content);
    AppUnderTest app;
    app.setServerAddress(server.address());
    app.createLog();

    // The file path is the program's only argument.
    QVERIFY(app.start({path}));
    const QString prefix = "http://" + server.address() + "/";
    // Waits up to 30 seconds for a link on this server to replace the sentinel.
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith(prefix), 30000);
    const QString link = XClipboard::text();

    // Downloading the link must give back exactly the bytes written; for the delimiter row, this
    // shows the fake part stayed inside the file.
    QCOMPARE(fetch(link), content);
    QVERIFY(app.waitForBalloon("Screenshot was successfully uploaded"));
    // The log holds exactly one line, the link.
    QCOMPARE(app.logLines(), QStringList{link});
}

void EndToEndTest::serverErrorLeavesClipboardAlone_data()
{
    // In server.txt and in the balloon, %1 stands for the server's address.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("serverFile");
    QTest::addColumn<QString>("balloon");

    // Control characters in the address are expected to appear in the balloon as this replacement
    // character.
    const QString bad = QChar(QChar::ReplacementCharacter);
    QTest::newRow("E:3 answer") << "E:3" << "%1" << "Error | E:3";
    // A null answer makes the test server refuse connections, so the balloon reports a failed
    // connection.
    QTest::newRow("unreachable server") << QString() << "%1" << "Error | E:0 Failed to connect to ";
    // The escape sequence would otherwise reach the link, the clipboard and
    // last.txt.
    QTest::newRow("garbage server.txt")
        << "stored.png" << "%1/upload.php?\x1b]0;pwned\x07#"
        << "Error | E:Unusable server address \"%1/upload.php?" + bad + "]0;pwned" + bad
               + "#\": expected host[:port]";
}

void EndToEndTest::serverErrorLeavesClipboardAlone()
{
    QFETCH(QString, answer);
    QFETCH(QString, serverFile);
    QFETCH(QString, balloon);
    RawHttpServer failing;
    QVERIFY(failing.listen());
    // The reply is set even for the refusing row; only the behaviour differs there.
    failing.setReply(200, answer.toUtf8());
    if (answer.isEmpty())
        failing.setBehaviour(RawHttpServer::Refuse);
    AppUnderTest app;
    // The %1 in the row's server file becomes the failing server's address.
    app.setServerAddress(serverFile.arg(failing.address()));
    app.createLog();

    QVERIFY(app.start({writeFile(files.filePath("a.png"), samplePicture())}));
    // On failure, the message lists every balloon shown, so it is clear what came instead.
    QVERIFY2(app.waitForBalloonStartingWith(QString(balloon).replace("%1", failing.address()), 30000),
             qPrintable(app.balloons().join('\n')));
    QCOMPARE(XClipboard::text(), QString("sentinel"));
    QVERIFY(app.logLines().isEmpty());
    // For the unusable-address row, the server would answer with a file name, so an empty request
    // list proves the address was refused before any connection.
    if (answer == "stored.png")
        QVERIFY(failing.requests().isEmpty());
}

void EndToEndTest::httpsServerTrustedThroughSslCertFile_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("test authority trusted") << true;
    QTest::newRow("system store only") << false;
}

void EndToEndTest::httpsServerTrustedThroughSslCertFile()
{
    QFETCH(bool, trusted);
    // Creates the test certificate files: an authority file and a loopback certificate with its
    // key.
    TestCertificates certificates;
    QVERIFY(certificates.create());
    TlsFront front;
    // The TLS front listens with the loopback certificate and key and is given the reference
    // server's port.
    QVERIFY(front.listen(server.port(), certificates.certificateFile(TestCertificates::Loopback),
                         certificates.keyFile(TestCertificates::Loopback)));
    AppUnderTest app;
    app.setServerAddress("https://" + front.address());
    app.createLog();
    // SSL_CERT_FILE is set or removed only in the program's environment; when it is removed, the
    // program has just the system store.
    if (trusted)
        app.environment().insert("SSL_CERT_FILE", certificates.caFile());
    else
        app.environment().remove("SSL_CERT_FILE");
    const QString path = writeFile(files.filePath("secure.png"), samplePicture());

    QVERIFY(app.start({path}));
    if (trusted) {
        const QString prefix = "https://" + front.address() + "/";
        QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith(prefix), 30000);
        QCOMPARE(app.logLines(), QStringList{XClipboard::text()});
        // The test process itself must now trust the test authority to fetch the HTTPS link, so
        // the variable is set here and applied to Qt; cleanup removes it again.
        qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.caFile()));
        vTrustStore::applyToQt();
        QCOMPARE(fetch(XClipboard::text()), samplePicture());
    } else {
        QVERIFY(app.waitForBalloon("Error"));
        // The error comes last among the balloons and names the untrusted server certificate.
        QVERIFY2(app.balloons().last().startsWith("Error | E:Server certificate not trusted: "),
                 qPrintable(app.balloons().last()));
        QCOMPARE(XClipboard::text(), QString("sentinel"));
        QVERIFY(app.logLines().isEmpty());
    }
}

void EndToEndTest::badStartPathUploadsNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << QString("no-such-file.png");
    QTest::newRow("folder") << QString(".");
}

void EndToEndTest::badStartPathUploadsNothing()
{
    QFETCH(QString, path);
    RawHttpServer watcher;
    QVERIFY(watcher.listen());
    AppUnderTest app;
    app.setServerAddress(watcher.address());
    // "." stands for the temporary folder itself, so an existing folder is passed.
    const QString argument = path == "." ? files.path() : files.filePath(path);

    QVERIFY(app.start({argument}));
    QVERIFY(app.waitForBalloon("Error"));
    QVERIFY(app.balloons().contains("Error | Not a file: " + argument));
    // A short extra wait gives any late upload time to reach the watcher before the check that it
    // received nothing.
    QTest::qWait(500);
    QVERIFY(watcher.requests().isEmpty());
    QCOMPARE(XClipboard::text(), QString("sentinel"));
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
