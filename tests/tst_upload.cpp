#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vTestData.h"
#include "vSettings.h"
#include "vCurlPost.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace vTestData;

namespace {

const QByteArray delimiter = "------------TSrVsleyvjLUMocQf0NMuB";

QByteArray field(const QByteArray& name, const QByteArray& value, const QByteArray& line = delimiter)
{
    return line + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

QByteArray image(const QByteArray& fileName, const QByteArray& type, const QByteArray& data,
                 const QByteArray& line = delimiter)
{
    return line + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" + fileName
           + "\"\r\nContent-Type: image/" + type + "\r\n\r\n" + data + "\r\n" + line + "--\r\n";
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

class UploadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bodyAndHeaders_data();
    void bodyAndHeaders();
    void fileNameIsEscapedInItsQuotedString();
    void delimiterInsideContentGetsAnotherBoundary_data();
    void delimiterInsideContentGetsAnotherBoundary();
    void uploadedFileKeepsNameAndFormat_data();
    void uploadedFileKeepsNameAndFormat();

    void replyEvaluation_data();
    void replyEvaluation();
    void replyFraming_data();
    void replyFraming();
    void uploadGoesThroughTheSystemWebProxy();
    void stalledTransferIsAbortedAsFailure();
    void linkIsAppendedToExistingLogOnly();
    void clickCopiesTheLinkOnce();
    void unreadableFileStartsNothingAndSaysSo();

private:
    void waitUntilIdle();

    RawHttpServer server;
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
};

void UploadTest::initTestCase()
{
    QVERIFY(server.listen());
    vSettings::instance()->setValue("serverAddress", server.address());
    window = new vSender(QString());
    window->show();
    balloons = new BalloonRecorder;
}

void UploadTest::init()
{
    server.setRawReply(QByteArray());
    server.setBehaviour(RawHttpServer::Answer);
    server.setReply(200, "abc.png");
    vSettings::instance()->setValue("serverAddress", server.address());
    QGuiApplication::clipboard()->setText("sentinel");
    balloons->clear();
}

void UploadTest::cleanup()
{
    QFile::remove(QCoreApplication::applicationDirPath() + "/last.txt");
}

void UploadTest::waitUntilIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 15000);
}

void UploadTest::bodyAndHeaders_data()
{
    QTest::addColumn<QString>("gallery");
    QTest::addColumn<bool>("autoConvert");
    QTest::addColumn<QByteArray>("fields");

    const QByteArray author = field("author", window->getClientId().toUtf8());
    const QByteArray gallery = field("p", "secret-key") + field("gallery", "0123456789abcdef0123456789abcdef");
    const QByteArray convert = field("autoConvert", "");
    QTest::newRow("author") << QString() << false << author;
    QTest::newRow("author, autoConvert") << QString() << true << QByteArray(author + convert);
    QTest::newRow("gallery") << "0123456789abcdef0123456789abcdef" << false << gallery;
    QTest::newRow("gallery, autoConvert") << "0123456789abcdef0123456789abcdef" << true
                                          << QByteArray(gallery + convert);
}

void UploadTest::bodyAndHeaders()
{
    QFETCH(QString, gallery);
    QFETCH(bool, autoConvert);
    QFETCH(QByteArray, fields);
    window->setPasskey("secret-key");
    const QByteArray data("\x89PNG\r\n\x1a\n\0\0binary", 17);
    const int before = server.requests().size();

    window->uploadData(data, "png", "photo.png", gallery, autoConvert);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();

    const RawHttpServer::Request request = server.requests().last();
    const QByteArray expected = fields + image("photo.png", "png", data);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/upload.php"));
    QCOMPARE(request.body, expected);
    QCOMPARE(request.header("User-Agent"), QByteArray("iVorna"));
    QCOMPARE(request.header("Accept"), QByteArray("text/html"));
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
    QCOMPARE(request.header("Content-Type"),
             QByteArray("multipart/form-data; boundary=----------TSrVsleyvjLUMocQf0NMuB"));
    window->setPasskey(QString());
}

void UploadTest::fileNameIsEscapedInItsQuotedString()
{
    const int before = server.requests().size();
    window->uploadData("x", "png", "a\"b\r\nname=\"evil\".png", QString(), false);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    QVERIFY(server.requests().last().body.contains("filename=\"a%22b%0D%0Aname=%22evil%22.png\"\r\n"));
}

void UploadTest::delimiterInsideContentGetsAnotherBoundary_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("in the image") << "me" << QByteArray("head\r\n" + delimiter + "--\r\ntail");
    QTest::newRow("in the author") << QString("me\r\n" + delimiter + "\r\n") << QByteArray("plain");
}

void UploadTest::delimiterInsideContentGetsAnotherBoundary()
{
    QFETCH(QString, author);
    QFETCH(QByteArray, data);
    window->setUserName(author);
    const int before = server.requests().size();

    window->uploadData(data, "png", "p.png", QString(), false);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    window->setUserName(QString());

    const RawHttpServer::Request request = server.requests().last();
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    QVERIFY(boundary != "----------TSrVsleyvjLUMocQf0NMuB");
    QVERIFY(!boundary.isEmpty() && boundary.size() <= 70);
    const QByteArray line = "--" + boundary;
    QCOMPARE(request.body, field("author", author.toUtf8(), line) + image("p.png", "png", data, line));
}

void UploadTest::uploadedFileKeepsNameAndFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("upper-case jpg") << "photo.JPG" << QByteArray("image/jpeg");
    QTest::newRow("last extension") << "archive.tar.gz" << QByteArray("image/gz");
    QTest::newRow("gif") << "anim.gif" << QByteArray("image/gif");
    QTest::newRow("no extension") << "README" << QByteArray("image/readme");
    QTest::newRow("header characters dropped") << "x.p\rn:g" << QByteArray("image/png");
}

void UploadTest::uploadedFileKeepsNameAndFormat()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contentType);
    QTemporaryDir dir;
    // A dot in the folder name must not count as the file's extension.
    QVERIFY(QDir(dir.path()).mkdir("folder.with.dots"));
    const QString path = dir.path() + "/folder.with.dots/" + fileName;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("content");
    file.close();
    const int before = server.requests().size();

    window->changed(path);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();

    const QByteArray body = server.requests().last().body;
    QVERIFY(body.contains("filename=\"" + fileName.toUtf8().replace('\r', "%0D")
                          + "\"\r\nContent-Type: " + contentType + "\r\n\r\ncontent\r\n"));
}

void UploadTest::replyEvaluation_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("storedName");

    const int answer = RawHttpServer::Answer;
    QTest::newRow("stored name") << answer << 200 << QByteArray("abc.png") << "OK" << "abc.png";
    QTest::newRow("trailing line feed kept") << answer << 200 << QByteArray("abc.png\n") << "OK" << "abc.png\n";
    QTest::newRow("server error text") << answer << 200 << QByteArray("E:3") << "E:3" << QString();
    QTest::newRow("error text with error status") << answer << 400 << QByteArray("E:2") << "E:2" << QString();
    QTest::newRow("empty") << answer << 200 << QByteArray() << "E:0" << QString();
    QTest::newRow("first byte zero") << answer << 200 << QByteArray("\0abc.png", 8) << "E:0" << QString();
    QTest::newRow("text up to zero byte") << answer << 200 << QByteArray("ab.png\0junk", 11) << "OK" << "ab.png";
    QTest::newRow("HTTP error page") << answer << 500 << QByteArray("<html>Internal error</html>") << "E:HTTP 500"
                                     << QString();
    QTest::newRow("not found page") << answer << 404 << QByteArray("Not found") << "E:HTTP 404" << QString();
    QTest::newRow("connection closed") << int(RawHttpServer::CloseWithoutAnswer) << 200 << QByteArray() << "E:0"
                                       << QString();
    QTest::newRow("connection refused") << int(RawHttpServer::Refuse) << 0 << QByteArray() << "E:0" << QString();
}

void UploadTest::replyEvaluation()
{
    QFETCH(int, behaviour);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(QString, storedName);
    server.setBehaviour(RawHttpServer::Behaviour(behaviour));
    server.setReply(status, reply);
    QSignalSpy finished(window, SIGNAL(finished()));

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();

    QCOMPARE(statusOf(window->getDropArea()), shown);
    if (storedName.isEmpty()) {
        QCOMPARE(clipboardText(), QString("sentinel"));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(balloons->last(), "Error | " + shown);
    } else {
        const QString link = "http://" + vSettings::instance()->getValue("serverAddress", "") + "/" + storedName;
        QCOMPARE(clipboardText(), link);
        QCOMPARE(window->getLastLink(), link);
        QCOMPARE(window->getLastReply(), storedName);
        QCOMPARE(window->getDropArea()->toolTip(), "Click here for copy link to clipboard\n" + link);
        QCOMPARE(balloons->last(), "Screenshot was successfully uploaded | Click here for copy link to clipboard\n" + link);
        QCOMPARE(finished.count(), 1);
    }
}

void UploadTest::replyFraming_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");

    const int answer = RawHttpServer::Answer;
    QTest::newRow("chunked") << answer
                             << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "4\r\nab.p\r\n2;x=y\r\nng\r\n0\r\nX-Trailer: 1\r\n\r\n")
                             << "ab.png";
    QTest::newRow("ends with the connection") << answer << QByteArray("HTTP/1.0 200 OK\r\n\r\nab.png") << "ab.png";
    QTest::newRow("interim answer first")
        << answer << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab.png")
        << "ab.png";
    QTest::newRow("refused before the body is sent")
        << int(RawHttpServer::AnswerBeforeBody)
        << QByteArray("HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbig") << "E:HTTP 413";
    QTest::newRow("cut short") << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\nab.png")
                               << "E:0";
    QTest::newRow("broken chunks") << answer
                                   << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n")
                                   << "E:0";
}

void UploadTest::replyFraming()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    server.setBehaviour(RawHttpServer::Behaviour(behaviour));
    server.setRawReply(raw);

    // Large enough that the server can answer while the body still flows.
    window->uploadData(QByteArray(8 << 20, 'x'), "png", "p.png", QString(), false);
    waitUntilIdle();

    if (shown.startsWith("E:")) {
        QCOMPARE(statusOf(window->getDropArea()), shown);
        QCOMPARE(clipboardText(), QString("sentinel"));
    } else {
        QCOMPARE(clipboardText(), "http://" + server.address() + "/" + shown);
    }
}

void UploadTest::uploadGoesThroughTheSystemWebProxy()
{
    RawHttpServer proxy;
    QVERIFY(proxy.listen());
    proxy.setReply(200, "via.png");
    qputenv("http_proxy", "http://scott:tiger@" + proxy.address().toUtf8());
    qputenv("no_proxy", "");
    vSettings::instance()->setValue("serverAddress", "images.example.invalid:8080");

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    qunsetenv("http_proxy");

    QCOMPARE(proxy.requests().size(), 1);
    const RawHttpServer::Request request = proxy.requests().first();
    QCOMPARE(request.target, QByteArray("http://images.example.invalid:8080/upload.php"));
    QCOMPARE(request.header("Host"), QByteArray("images.example.invalid:8080"));
    QCOMPARE(request.header("Proxy-Authorization"), "Basic " + QByteArray("scott:tiger").toBase64());
    QCOMPARE(clipboardText(), QString("http://images.example.invalid:8080/via.png"));
}

void UploadTest::stalledTransferIsAbortedAsFailure()
{
    const int generous = vCurlPost::transferTimeout();
    QVERIFY(generous >= 60000);
    vCurlPost::setTransferTimeout(1500);
    server.setBehaviour(RawHttpServer::NeverAnswer);

    window->uploadData("data", "png", "p.png", QString(), false);
    QVERIFY(window->getDropArea()->isBusy());
    waitUntilIdle();
    vCurlPost::setTransferTimeout(generous);

    QCOMPARE(statusOf(window->getDropArea()), QString("E:0"));
    QCOMPARE(clipboardText(), QString("sentinel"));
}

void UploadTest::linkIsAppendedToExistingLogOnly()
{
    const QString logPath = QCoreApplication::applicationDirPath() + "/last.txt";
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    QVERIFY(!QFile::exists(logPath));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    server.setReply(200, "first.png");
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    server.setReply(200, "E:3");
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    server.setReply(200, "second.png");
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();

    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString prefix = "http://" + server.address() + "/";
    QCOMPARE(QString::fromUtf8(log.readAll()), prefix + "first.png\n" + prefix + "second.png\n");
}

void UploadTest::clickCopiesTheLinkOnce()
{
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    const QString link = "http://" + server.address() + "/abc.png";
    QCOMPARE(clipboardText(), link);

    QGuiApplication::clipboard()->setText("sentinel");
    QTest::mouseClick(window->getDropArea(), Qt::RightButton);
    QCOMPARE(clipboardText(), link);
    QCOMPARE(statusOf(window->getDropArea()), QString("drop\nhere"));
    QVERIFY(window->getDropArea()->toolTip().isEmpty());

    QGuiApplication::clipboard()->setText("sentinel");
    QTest::mouseClick(window->getDropArea(), Qt::LeftButton);
    QCOMPARE(clipboardText(), QString("sentinel"));
    QVERIFY(window->getLastReply().isEmpty());
}

void UploadTest::unreadableFileStartsNothingAndSaysSo()
{
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked.png");
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    const bool canStillRead = file.open(QIODevice::ReadOnly); // root reads anything
    file.close();

    const int before = server.requests().size();
    const QStringList paths = canStillRead ? QStringList{dir.filePath("missing.png"), dir.path()}
                                           : QStringList{dir.filePath("missing.png"), dir.path(), locked};
    for (const QString& path : paths) {
        balloons->clear();
        window->changed(path);
        QVERIFY2(!window->getDropArea()->isBusy(), qPrintable(path));
        QVERIFY2(balloons->last().startsWith("Error | Cannot read " + path), qPrintable(balloons->last()));
    }
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), before);
}

QTEST_MAIN(UploadTest)
#include "tst_upload.moc"
