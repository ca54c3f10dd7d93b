/*
 * Tests how the sender window uploads data and files to a local raw HTTP server. It checks the
 * multipart request bytes, how replies and transfer failures are evaluated and reported,
 * redirects, server address forms, credentials, files that change while being sent, and the link
 * log. SenderWindowTest supplies the shown window, the server and the balloon recorder. init
 * resets the server to answer 200 "abc.png", points the serverAddress setting at it, puts
 * "sentinel" on the clipboard and clears the balloons, so every test can tell a copied link from
 * no copy. Each upload is followed by waitUntilIdle before results are read, and cleanup removes
 * last.txt, because links are logged only into an existing file.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vCurlPost.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTestData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

using namespace vTestData;

namespace {

// The boundary line the sender uses by default. The Content-Type header carries the same boundary
// without the two leading dashes that every body line adds.
const QByteArray delimiter = "------------TSrVsleyvjLUMocQf0NMuB";

// Builds one form-data part as it appears on the wire: boundary line, Content-Disposition header
// naming the field, blank line, value, CRLF. For example, field("p", "k") gives the delimiter
// followed by "\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nk\r\n".
QByteArray field(const QByteArray& name, const QByteArray& value, const QByteArray& line = delimiter)
{
    return line + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Builds the image part and then the closing boundary (the line followed by "--"), so an expected
// body is always the fields followed by image(...).
QByteArray image(const QByteArray& fileName, const QByteArray& type, const QByteArray& data,
                 const QByteArray& line = delimiter)
{
    return line + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" + fileName
           + "\"\r\nContent-Type: image/" + type + "\r\n\r\n" + data + "\r\n" + line + "--\r\n";
}

// Reads the regular clipboard, not the selection, which is where the link is expected.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

class UploadTest : public SenderWindowTest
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
    void transferFailuresSayWhatHappened_data();
    void transferFailuresSayWhatHappened();
    void hostileAnswers_data();
    void hostileAnswers();
    void redirects_data();
    void redirects();
    void serverAddressForms_data();
    void serverAddressForms();
    void credentialsGoIntoTheRequestOnly();
    void fileChangingWhileSent_data();
    void fileChangingWhileSent();
    void linkIsAppendedToExistingLogOnly();
    void clickCopiesTheLinkOnce();
    void unusableFileStartsNothingAndSaysSo_data();
    void unusableFileStartsNothingAndSaysSo();

private:
    // Because the upload runs asynchronously, results are only read after the drop area stops
    // being busy. Fails the test after 15 seconds.
    void waitUntilIdle();

};

void UploadTest::initTestCase()
{
    QVERIFY(openAndShowWindow());
}

void UploadTest::init()
{
    // Clears any raw reply and non-default behaviour a previous test left on the shared server.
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

// Without a gallery, the body has one author field holding the client id. With a gallery, the
// passkey field "p" and the gallery id take its place. autoConvert adds an empty autoConvert field
// after either set.
void UploadTest::bodyAndHeaders_data()
{
    QTest::addColumn<QString>("gallery");
    QTest::addColumn<bool>("autoConvert");
    QTest::addColumn<QByteArray>("fields");

    const QByteArray author = field("author", vAccount::instance()->clientId().toUtf8());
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
    vAccount::instance()->setPasskey("secret-key");
    // The explicit length takes the literal's embedded zero bytes into the data instead of
    // stopping at the first one, so the test shows binary content passes through unchanged.
    const QByteArray data("\x89PNG\r\n\x1a\n\0\0binary", 17);
    // The server keeps requests across tests, so new requests are counted from this point.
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
    // Content-Length must equal the exact expected body size, so no extra or missing bytes are
    // allowed.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
    QCOMPARE(request.header("Content-Type"),
             QByteArray("multipart/form-data; boundary=----------TSrVsleyvjLUMocQf0NMuB"));
    // Reset so later rows and tests send the author field again.
    vAccount::instance()->setPasskey(QString());
}

void UploadTest::fileNameIsEscapedInItsQuotedString()
{
    const int before = server.requests().size();
    // The file name holds a quote, CR and LF, which could otherwise end the quoted filename and
    // start a header line.
    window->uploadData("x", "png", "a\"b\r\nname=\"evil\".png", QString(), false);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    // These bytes are percent-encoded as %22, %0D and %0A inside the quoted string.
    QVERIFY(server.requests().last().body.contains("filename=\"a%22b%0D%0Aname=%22evil%22.png\"\r\n"));
}

void UploadTest::delimiterInsideContentGetsAnotherBoundary_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QByteArray>("data");

    // The default delimiter is placed either in the image data or in the author name. In both rows
    // the sender must choose another boundary.
    QTest::newRow("in the image") << "me" << QByteArray("head\r\n" + delimiter + "--\r\ntail");
    QTest::newRow("in the author") << QString("me\r\n" + delimiter + "\r\n") << QByteArray("plain");
}

void UploadTest::delimiterInsideContentGetsAnotherBoundary()
{
    QFETCH(QString, author);
    QFETCH(QByteArray, data);
    vAccount::instance()->setUserName(author);
    const int before = server.requests().size();

    window->uploadData(data, "png", "p.png", QString(), false);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    vAccount::instance()->setUserName(QString());

    const RawHttpServer::Request request = server.requests().last();
    const QByteArray contentType = request.header("Content-Type");
    // Everything after "boundary=" (9 characters) is the boundary. It must differ from the default
    // and be 1 to 70 characters long, the multipart limit.
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    QVERIFY(boundary != "----------TSrVsleyvjLUMocQf0NMuB");
    QVERIFY(!boundary.isEmpty() && boundary.size() <= 70);
    const QByteArray line = "--" + boundary;
    // The body is rebuilt with the new boundary. The author field shows that a user name set on
    // the account is sent as the author, delimiter included.
    QCOMPARE(request.body, field("author", author.toUtf8(), line) + image("p.png", "png", data, line));
}

void UploadTest::uploadedFileKeepsNameAndFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contentType");

    // The type is "image/" plus the last extension in lower case, with jpg mapped to jpeg.
    QTest::newRow("upper-case jpg") << "photo.JPG" << QByteArray("image/jpeg");
    QTest::newRow("last extension") << "archive.tar.gz" << QByteArray("image/gz");
    QTest::newRow("gif") << "anim.gif" << QByteArray("image/gif");
    // Without an extension, the whole lower-cased name is used: "README" gives "image/readme".
    QTest::newRow("no extension") << "README" << QByteArray("image/readme");
    // CR and colon are dropped from the type, so "x.p\rn:g" gives "image/png", while the filename
    // keeps the CR as %0D.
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

    // Handing the file's path to changed starts an upload of that file from disk.
    window->changed(path);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();

    const QByteArray body = server.requests().last().body;
    // Only the bare file name is sent, without its folders, with any CR written as %0D.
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
    // A plain text answer with status 200 is the stored name.
    QTest::newRow("stored name") << answer << 200 << QByteArray("abc.png") << "OK" << "abc.png";
    // A single trailing line feed stays part of the name.
    QTest::newRow("trailing line feed kept") << answer << 200 << QByteArray("abc.png\n") << "OK" << "abc.png\n";
    // A text starting "E:" is a server error and is shown as it is, even with status 400.
    QTest::newRow("server error text") << answer << 200 << QByteArray("E:3") << "E:3" << QString();
    QTest::newRow("error text with error status") << answer << 400 << QByteArray("E:2") << "E:2" << QString();
    // An empty answer, or one whose first byte is zero, shows "E:0". Otherwise the name ends at
    // the first zero byte: "ab.png\0junk" gives "ab.png".
    QTest::newRow("empty") << answer << 200 << QByteArray() << "E:0" << QString();
    QTest::newRow("first byte zero") << answer << 200 << QByteArray("\0abc.png", 8) << "E:0" << QString();
    QTest::newRow("text up to zero byte") << answer << 200 << QByteArray("ab.png\0junk", 11) << "OK" << "ab.png";
    // For any other status, a text not starting with "E:" shows "E:HTTP" and the status code.
    QTest::newRow("HTTP error page") << answer << 500 << QByteArray("<html>Internal error</html>") << "E:HTTP 500"
                                     << QString();
    QTest::newRow("not found page") << answer << 404 << QByteArray("Not found") << "E:HTTP 404" << QString();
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
    // finished is emitted only on success, so the spy counts 1 or 0.
    QSignalSpy finished(window, SIGNAL(finished()));

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();

    QCOMPARE(statusOf(window->getDropArea()), shown);
    // An empty storedName marks a failure row: the clipboard, signal and Error balloon are checked
    // instead of the link.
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
    // Chunk sizes 4 and 2 join into "ab.png"; the chunk extension ";x=y" and the trailer after the
    // last chunk must be ignored.
    QTest::newRow("chunked") << answer
                             << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "4\r\nab.p\r\n2;x=y\r\nng\r\n0\r\nX-Trailer: 1\r\n\r\n")
                             << "ab.png";
    // An HTTP/1.0 answer without a length ends when the connection closes.
    QTest::newRow("ends with the connection") << answer << QByteArray("HTTP/1.0 200 OK\r\n\r\nab.png") << "ab.png";
    // An interim 100 Continue answer is skipped in favour of the final 200 answer.
    QTest::newRow("interim answer first")
        << answer << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab.png")
        << "ab.png";
    // The server answers 413 and closes while the upload is still sending its body; this must show
    // the status, not a send error.
    QTest::newRow("refused before the body is sent")
        << int(RawHttpServer::AnswerBeforeBody)
        << QByteArray("HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbig") << "E:HTTP 413";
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

    // Error rows check the shown status and an unchanged clipboard; success rows check the link
    // built from the stored name.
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
    // The user information in the proxy URL must become a Proxy-Authorization header.
    qputenv("http_proxy", "http://scott:tiger@" + proxy.address().toUtf8());
    // Emptied so that no inherited exclusion list lets the request bypass the proxy.
    qputenv("no_proxy", "");
    // A host under the reserved .invalid domain cannot resolve, so only the proxy can deliver the
    // request.
    vSettings::instance()->setValue("serverAddress", "images.example.invalid:8080");

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    qunsetenv("http_proxy");

    QCOMPARE(proxy.requests().size(), 1);
    const RawHttpServer::Request request = proxy.requests().first();
    // Through a proxy, the request line carries the absolute URL, while Host still names the
    // configured server.
    QCOMPARE(request.target, QByteArray("http://images.example.invalid:8080/upload.php"));
    QCOMPARE(request.header("Host"), QByteArray("images.example.invalid:8080"));
    QCOMPARE(request.header("Proxy-Authorization"), "Basic " + QByteArray("scott:tiger").toBase64());
    // The link is built from the configured address, not from the proxy's.
    QCOMPARE(clipboardText(), QString("http://images.example.invalid:8080/via.png"));
}

void UploadTest::stalledTransferIsAbortedAsFailure()
{
    // The default transfer timeout is at least a minute. It is lowered to 1.5 seconds so the
    // silent server fails quickly, then restored after the wait.
    const int generous = vCurlPost::transferTimeout();
    QVERIFY(generous >= 60000);
    vCurlPost::setTransferTimeout(1500);
    server.setBehaviour(RawHttpServer::NeverAnswer);

    window->uploadData("data", "png", "p.png", QString(), false);
    // Still busy right after uploadData returns, which shows the upload runs asynchronously.
    QVERIFY(window->getDropArea()->isBusy());
    waitUntilIdle();
    vCurlPost::setTransferTimeout(generous);

    const QString shown = statusOf(window->getDropArea());
    // A stalled transfer is reported with "E:0" and the transfer library's own "Operation too
    // slow" text.
    QVERIFY2(shown.startsWith("E:0 Operation too slow"), qPrintable(shown));
    QCOMPARE(clipboardText(), QString("sentinel"));
}

// "E:0" as before, followed by what went wrong in words (one of those
// separated by "|").
void UploadTest::transferFailuresSayWhatHappened_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("words");

    const int answer = RawHttpServer::Answer;
    // %1 is replaced by the server's port before matching.
    QTest::newRow("connection refused") << int(RawHttpServer::Refuse) << QByteArray()
                                        << "Failed to connect to 127.0.0.1 port %1";
    QTest::newRow("refused, with the system's reason") << int(RawHttpServer::Refuse) << QByteArray()
                                                       << "(Connection refused)";
    // Closed at once: the request may still be on its way.
    QTest::newRow("closed without an answer") << int(RawHttpServer::CloseWithoutAnswer) << QByteArray()
                                              << "Empty reply from server|Send failure|Recv failure";
    QTest::newRow("connection reset") << int(RawHttpServer::Reset) << QByteArray() << "Connection reset by peer";
    // 1.5 seconds matches the answer timeout set for every row in this test.
    QTest::newRow("no answer in time") << int(RawHttpServer::NeverAnswer) << QByteArray()
                                       << "The server did not answer within 1.5 seconds";
    // 60 bytes are announced but 6 sent, so 60 - 6 = 54 bytes remain.
    QTest::newRow("body shorter than announced")
        << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\nab.png")
        << "transfer closed with 54 bytes remaining to read";
    QTest::newRow("broken chunks") << answer
                                   << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n")
                                   << "chunked-encoding";
}

void UploadTest::transferFailuresSayWhatHappened()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, raw);
    QFETCH(QString, words);
    server.setBehaviour(RawHttpServer::Behaviour(behaviour));
    server.setRawReply(raw);
    QSignalSpy finished(window, SIGNAL(finished()));
    // The answer timeout is separate from the transfer timeout; lowering it to 1500 ms produces
    // the "within 1.5 seconds" wording.
    const int generous = vCurlPost::answerTimeout();
    vCurlPost::setAnswerTimeout(1500);

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    vCurlPost::setAnswerTimeout(generous);
    server.answerHeld();

    const QString shown = statusOf(window->getDropArea());
    words.replace("%1", QString::number(server.port()));
    // Splitting on "|" gives the alternatives; the status must start with "E:0 " and contain at
    // least one of them.
    const QStringList alternatives = words.split('|');
    QVERIFY2(shown.startsWith("E:0 ")
                 && std::any_of(alternatives.begin(), alternatives.end(),
                                [&](const QString& said) { return shown.contains(said); }),
             qPrintable(shown));
    // The same text appears in an Error balloon, no link is copied, and finished is never emitted.
    QCOMPARE(balloons->last(), "Error | " + shown);
    QCOMPARE(clipboardText(), QString("sentinel"));
    QCOMPARE(finished.count(), 0);
}

void UploadTest::hostileAnswers_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("trickle");
    QTest::addColumn<QString>("shown");

    const int answer = RawHttpServer::Answer;
    // With Trickle, the raw reply is sent first, and the trickle bytes keep the data flowing after
    // it without completing the answer.
    const int trickle = RawHttpServer::Trickle;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // Builds a 200 answer whose Content-Length exactly matches the given body.
    const auto withBody = [ok](const QByteArray& body) {
        return ok + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QByteArray manyHeaders = ok;
    // Each header is 44 to 47 bytes, so 2000 of them come to at least 88000 bytes, well over 64
    // KiB.
    for (int i = 0; i < 2000; ++i)
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(30, 'h') + "\r\n";
    manyHeaders += "Content-Length: 6\r\n\r\nab.png";
    const QString tooLong = "E:The server's answer is too long";
    const QString notAName = "E:The server's answer is not a stored name";

    // 65537 bytes, one more than the 64 KiB limit.
    QTest::newRow("answer over 64 KiB") << answer << withBody(QByteArray(64 * 1024 + 1, 'a')) << QByteArray()
                                        << tooLong;
    // 65538 bytes: error texts are bound by the same limit.
    QTest::newRow("error text over 64 KiB") << answer << withBody("E:" + QByteArray(64 * 1024, 'e'))
                                            << QByteArray() << tooLong;
    QTest::newRow("headers over 64 KiB") << answer << manyHeaders << QByteArray() << tooLong;
    const QString late = "E:0 The server did not answer within 1.5 seconds";
    // Data keeps arriving but the answer never completes, so the answer timeout must count the
    // whole answer and not just idle time.
    QTest::newRow("trickled answer") << trickle << QByteArray(ok + "Content-Length: 100000\r\n\r\nab")
                                     << QByteArray("c") << late;
    QTest::newRow("endless interim answers") << trickle << QByteArray("HTTP/1.1 102 Processing\r\n\r\n")
                                             << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << late;
    QTest::newRow("control character in the name") << answer << withBody("ab\x01.png") << QByteArray() << notAName;
    QTest::newRow("line break inside the name") << answer << withBody("ab\r\n.png") << QByteArray() << notAName;
    // One final line feed is kept, but a second one makes the answer not a name.
    QTest::newRow("two final line feeds") << answer << withBody("ab.png\n\n") << QByteArray() << notAName;
    // 1021 + 4 = 1025 bytes is refused, while 1020 + 4 = 1024 bytes in the next row is accepted.
    QTest::newRow("name over 1 KiB") << answer << withBody(QByteArray(1021, 'n') + ".png") << QByteArray()
                                     << notAName;
    QTest::newRow("name of 1 KiB") << answer << withBody(QByteArray(1020, 'n') + ".png") << QByteArray() << "OK";
    // Encodes UCS-4 text as a UTF-8 answer body, so characters beyond one byte can be placed in
    // the name.
    const auto name = [withBody](const char32_t* text) { return withBody(QString::fromUcs4(text).toUtf8()); };
    QTest::newRow("a second address after a blank") << answer << name(U"a.png http://evil.example/") << QByteArray()
                                                    << notAName;
    QTest::newRow("a one-line error page")
        << answer << name(U"<html><head><title>502 Bad Gateway</title></head><body>502 Bad Gateway</body></html>")
        << QByteArray() << notAName;
    QTest::newRow("right-to-left override") << answer << name(U"photo\u202Egnp.exe") << QByteArray() << notAName;
    QTest::newRow("zero-width space") << answer << name(U"a\u200Bb.png") << QByteArray() << notAName;
    QTest::newRow("format character beyond the first plane") << answer << name(U"a\U000E0041b.png") << QByteArray()
                                                             << notAName;
    QTest::newRow("tab") << answer << name(U"a\tb.png") << QByteArray() << notAName;
    QTest::newRow("no-break space") << answer << name(U"a\u00A0b.png") << QByteArray() << notAName;
    QTest::newRow("line separator") << answer << name(U"a\u2028b.png") << QByteArray() << notAName;
    QTest::newRow("quote") << answer << name(U"a\"b.png") << QByteArray() << notAName;
    QTest::newRow("angle bracket") << answer << name(U"a>b.png") << QByteArray() << notAName;
    // Letters of other scripts are accepted, unlike control, format, space, separator, quote and
    // angle-bracket characters.
    QTest::newRow("letters of other scripts") << answer << name(U"фото-写真.png") << QByteArray() << "OK";
    // An error text containing markup is shown unchanged; the plain-text check below keeps it from
    // being rendered.
    QTest::newRow("markup in an error text") << answer << withBody("E:<b>bold</b><img src=x>") << QByteArray()
                                             << "E:<b>bold</b><img src=x>";
}

void UploadTest::hostileAnswers()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, trickle);
    QFETCH(QString, shown);
    server.setBehaviour(RawHttpServer::Behaviour(behaviour));
    server.setRawReply(raw);
    server.setTrickle(trickle);
    const int generous = vCurlPost::answerTimeout();
    QVERIFY(generous >= 60000);
    vCurlPost::setAnswerTimeout(1500);
    // An empty last.txt is created so that appending the link can be observed.
    QFile log(QCoreApplication::applicationDirPath() + "/last.txt");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    vCurlPost::setAnswerTimeout(generous);

    QCOMPARE(statusOf(window->getDropArea()), shown);
    // The status is always shown as plain text, so markup in a server's text is displayed
    // literally.
    QCOMPARE(window->getDropArea()->textFormat(), Qt::PlainText);
    QVERIFY(log.open(QIODevice::ReadOnly));
    if (shown == "OK") {
        QVERIFY(clipboardText().endsWith(".png"));
        // A successful upload appends the link and one newline, so the log size is the link's
        // UTF-8 size plus 1.
        QCOMPARE(log.readAll().size(), clipboardText().toUtf8().size() + 1);
    } else {
        QCOMPARE(clipboardText(), QString("sentinel"));
        QCOMPARE(log.size(), 0);
        QCOMPARE(balloons->last(), "Error | " + shown);
    }
}

void UploadTest::redirects_data()
{
    // requestsHere and requestsThere count the requests the configured server and the redirect
    // target each receive.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("requestsHere");
    QTest::addColumn<int>("requestsThere");

    const QString there = "http://%2/moved/upload.php";
    // 307 and 308 repeat the same POST at the Location; 301, 302 and 303 are not followed and show
    // their status.
    QTest::newRow("307 repeats the POST") << 307 << there << "OK" << 1 << 1;
    QTest::newRow("308 repeats the POST") << 308 << there << "OK" << 1 << 1;
    QTest::newRow("301 refused") << 301 << there << "E:HTTP 301" << 1 << 0;
    QTest::newRow("302 refused") << 302 << there << "E:HTTP 302" << 1 << 0;
    QTest::newRow("303 refused") << 303 << there << "E:HTTP 303" << 1 << 0;
    // A redirect back to the same server is followed five times, so it sees 1 + 5 = 6 requests
    // before the last 307 is shown.
    QTest::newRow("loop stopped after five") << 307 << "http://%1/upload.php" << "E:HTTP 307" << 6 << 0;
    // A relative location resolves against the same server and loops in the same way.
    QTest::newRow("relative location") << 307 << "/again.php" << "E:HTTP 307" << 6 << 0;
    // Only an http location is followed; other schemes end at the first answer.
    QTest::newRow("another scheme refused") << 307 << "ftp://%2/upload.php" << "E:HTTP 307" << 1 << 0;
    QTest::newRow("file scheme refused") << 308 << "file:///etc/passwd" << "E:HTTP 308" << 1 << 0;
}

void UploadTest::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, shown);
    QFETCH(int, requestsHere);
    QFETCH(int, requestsThere);
    RawHttpServer target;
    QVERIFY(target.listen());
    target.setReply(200, "moved.png");
    // %1 becomes the configured server's address and %2 the target's.
    const QByteArray redirect = "HTTP/1.1 " + QByteArray::number(status) + " Elsewhere\r\nLocation: "
                                + QString(location).replace("%1", server.address()).replace("%2", target.address()).toUtf8()
                                + "\r\nContent-Length: 0\r\n\r\n";
    server.setRawReply(redirect);
    const int before = server.requests().size();
    // A 3 MiB body means a repeated POST must send the whole body again.
    const QByteArray data = QByteArray(3 << 20, 'r');

    window->uploadData(data, "png", "p.png", QString(), false);
    waitUntilIdle();

    QCOMPARE(statusOf(window->getDropArea()), shown);
    QCOMPARE(server.requests().size() - before, requestsHere);
    QCOMPARE(target.requests().size(), requestsThere);
    if (requestsThere) {
        const RawHttpServer::Request first = server.requests().last();
        const RawHttpServer::Request repeated = target.requests().first();
        QCOMPARE(repeated.method, QByteArray("POST"));
        QCOMPARE(repeated.target, QByteArray("/moved/upload.php"));
        QCOMPARE(repeated.body, first.body);
        // The full data must be in the repeated body, not a truncated copy.
        QVERIFY(repeated.body.contains(data));
        QCOMPARE(repeated.header("Content-Type"), first.header("Content-Type"));
        // The link is made on the configured server, as the stored name says.
        QCOMPARE(clipboardText(), "http://" + server.address() + "/moved.png");
    } else {
        QCOMPARE(clipboardText(), QString("sentinel"));
    }
}

void UploadTest::serverAddressForms_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("link");

    QTest::newRow("host and port") << "%1" << "OK" << "http://%1/abc.png";
    QTest::newRow("http URL") << "http://%1" << "OK" << "http://%1/abc.png";
    QTest::newRow("http URL with a slash") << "http://%1/" << "OK" << "http://%1/abc.png";
    QTest::newRow("upper-case scheme") << "HTTP://%1" << "OK" << "http://%1/abc.png";
    // A rejected address is quoted in the message, followed by the form that is expected.
    QTest::newRow("scheme alone") << "https://" << "E:Unusable server address \"https://\": expected https://host[:port]"
                                  << QString();
    QTest::newRow("ftp") << "ftp://x" << "E:Unusable server address \"ftp://x\": only http:// and https:// are supported"
                         << QString();
    QTest::newRow("port out of range")
        << "https://host:99999" << "E:Unusable server address \"https://host:99999\": expected https://host[:port]"
        << QString();
    QTest::newRow("with a path") << "http://%1/images"
                                 << "E:Unusable server address \"http://%1/images\": expected http://host[:port]"
                                 << QString();
    // An empty address gives its own message.
    QTest::newRow("empty") << "" << "E:No server address" << QString();

    // A bare address is held to host[:port] as strictly as a URL.
    const QString bad = QChar(QChar::ReplacementCharacter);
    const QString expected = "\": expected host[:port]";
    QTest::newRow("bare with a trailing slash") << "%1/" << "OK" << "http://%1/abc.png";
    // User information in a bare address is accepted and left out of the link.
    QTest::newRow("bare with user information") << "me@%1" << "OK" << "http://%1/abc.png";
    QTest::newRow("bare with a path, a query and an escape sequence")
        << "%1/upload.php?\x1b]0;pwned\x07#"
        << "E:Unusable server address \"%1/upload.php?" + bad + "]0;pwned" + bad + "#" + expected << QString();
    QTest::newRow("bare with a path") << "%1/images" << "E:Unusable server address \"%1/images" + expected
                                      << QString();
    QTest::newRow("bare with a query") << "%1?a=b" << "E:Unusable server address \"%1?a=b" + expected << QString();
    QTest::newRow("bare with a fragment") << "%1#top" << "E:Unusable server address \"%1#top" + expected
                                          << QString();
    QTest::newRow("bare with a tab") << "%1\tx" << "E:Unusable server address \"%1" + bad + "x" + expected
                                     << QString();
    // Port numbers are held to their valid range in the bare form as well.
    QTest::newRow("bare port out of range") << "127.0.0.1:99999"
                                            << "E:Unusable server address \"127.0.0.1:99999" + expected << QString();
    QTest::newRow("bare garbage") << "%%$#!" << "E:Unusable server address \"%%$#!" + expected << QString();
}

void UploadTest::serverAddressForms()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QFETCH(QString, link);
    const QString here = server.address();
    // %1 stands for the local server's host and port in the address, the message and the link.
    vSettings::instance()->setValue("serverAddress", QString(address).replace("%1", here));
    const int before = server.requests().size();

    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();

    QCOMPARE(statusOf(window->getDropArea()), QString(shown).replace("%1", here));
    if (link.isEmpty()) {
        // A rejected address starts no request and copies nothing.
        QCOMPARE(server.requests().size(), before);
        QCOMPARE(clipboardText(), QString("sentinel"));
    } else {
        QCOMPARE(server.requests().last().target, QByteArray("/upload.php"));
        QCOMPARE(clipboardText(), QString(link).replace("%1", here));
    }
}

void UploadTest::credentialsGoIntoTheRequestOnly()
{
    RawHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setReply(200, "abc.png");
    QFile log(QCoreApplication::applicationDirPath() + "/last.txt");
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    const QString link = "http://" + server.address() + "/abc.png";
    // The password is given percent-encoded in the address and must arrive decoded in the Basic
    // header.
    const QByteArray basic = "Basic " + QByteArray("scott:t%ger@1").toBase64();

    // Both the URL form and the bare form are tried. arg fills only the lowest-numbered marker,
    // %1, so %25 and %40 stay in place and decode to "%" and "@".
    for (const QString& form : {"http://scott:t%25ger%401@%1", "scott:t%25ger%401@%1"}) {
        vSettings::instance()->setValue("serverAddress", form.arg(server.address()));
        window->uploadData("data", "png", "p.png", QString(), false);
        waitUntilIdle();
        QCOMPARE(server.requests().last().header("Authorization"), basic);
        QCOMPARE(clipboardText(), link);
        // The link and tooltip carry the bare server address, without the credentials.
        QCOMPARE(window->getDropArea()->toolTip(), "Click here for copy link to clipboard\n" + link);
    }
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log also holds only the plain links, one per upload, and the balloon check below shows
    // no balloon names the user.
    QCOMPARE(QString::fromUtf8(log.readAll()), link + "\n" + link + "\n");
    QVERIFY(!balloons->balloons().join('\n').contains("scott"));

    // A redirect to another server carries no credentials there.
    server.setRawReply("HTTP/1.1 307 Elsewhere\r\nLocation: http://" + elsewhere.address().toUtf8()
                       + "/upload.php\r\nContent-Length: 0\r\n\r\n");
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    // The first server still receives the header; the redirect target receives none.
    QCOMPARE(server.requests().last().header("Authorization"), basic);
    QCOMPARE(elsewhere.requests().size(), 1);
    QVERIFY(elsewhere.requests().first().header("Authorization").isEmpty());
}

void UploadTest::fileChangingWhileSent_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");

    // Growing or shrinking the file while it is being sent fails the upload with its name in the
    // message.
    QTest::newRow("unchanged") << "none" << "OK";
    QTest::newRow("grows") << "grow" << "E:big.png changed while it was being sent";
    QTest::newRow("shrinks") << "shrink" << "E:big.png changed while it was being sent";
    // What was scanned is what is sent: the file stays open.
    QTest::newRow("replaced after the scan") << "replace" << "OK";
}

void UploadTest::fileChangingWhileSent()
{
    QFETCH(QString, change);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.png");
    // Far more than the socket buffers hold, so the server holds the sender back.
    QByteArray content(32 << 20, Qt::Uninitialized);
    // Fills the file with a pattern that also shifts every 4096 bytes, so bytes that are moved or
    // repeated would not compare equal.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    writeFile(path, content);
    // HoldBody makes the server stop reading the body, so the sender stalls partway.
    server.setBehaviour(RawHttpServer::HoldBody);
    const int before = server.requests().size();

    window->changed(path);
    // The file is changed only once the server holds the body, that is, while the upload is in
    // progress.
    QTRY_VERIFY(server.isHoldingBody());
    QFile file(path);
    if (change == "grow") {
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(1 << 20, 'g'));
    } else if (change == "shrink") {
        // Resizing to half makes the file shrink below the size already scanned.
        QVERIFY(file.resize(content.size() / 2));
    } else if (change == "replace") {
        QVERIFY(file.remove());
        writeFile(path, "something else");
    }
    file.close();
    // Releasing the body lets the sender continue after the change.
    server.releaseBody();
    waitUntilIdle();

    QCOMPARE(statusOf(window->getDropArea()), shown);
    if (shown == "OK") {
        QCOMPARE(server.requests().size(), before + 1);
        // The whole original content arrives, preceded by the author field.
        QCOMPARE(server.requests().last().body, image("big.png", "png", content).prepend(
                                                    field("author", vAccount::instance()->clientId().toUtf8())));
    } else {
        // The body was cut off, never completed with other bytes.
        QTest::qWait(300);
        // The incomplete body never became a request on the server.
        QCOMPARE(server.requests().size(), before);
        QCOMPARE(clipboardText(), QString("sentinel"));
    }
}

void UploadTest::linkIsAppendedToExistingLogOnly()
{
    const QString logPath = QCoreApplication::applicationDirPath() + "/last.txt";
    window->uploadData("data", "png", "p.png", QString(), false);
    waitUntilIdle();
    // Without an existing last.txt, a successful upload creates no log.
    QVERIFY(!QFile::exists(logPath));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    // With an empty log, only successful uploads append their links; the "E:3" answer between them
    // adds nothing.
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
    // A right click copies the stored link again, returns the drop area to "drop\nhere" and clears
    // its tooltip.
    QTest::mouseClick(window->getDropArea(), Qt::RightButton);
    QCOMPARE(clipboardText(), link);
    QCOMPARE(statusOf(window->getDropArea()), QString("drop\nhere"));
    QVERIFY(window->getDropArea()->toolTip().isEmpty());

    QGuiApplication::clipboard()->setText("sentinel");
    // The right click also cleared the last reply, so a left click afterwards copies nothing.
    QTest::mouseClick(window->getDropArea(), Qt::LeftButton);
    QCOMPARE(clipboardText(), QString("sentinel"));
    QVERIFY(window->getLastReply().isEmpty());
}

void UploadTest::unusableFileStartsNothingAndSaysSo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    // A missing or unreadable file says "Cannot read "; a folder, FIFO or device says "Not a
    // regular file: ". The path follows in both cases.
    QTest::newRow("missing") << "missing" << "Cannot read ";
    QTest::newRow("folder") << "folder" << "Not a regular file: ";
    // Opening a FIFO for reading waits for a writer: the call would not return.
    QTest::newRow("FIFO") << "fifo" << "Not a regular file: ";
    QTest::newRow("device") << "device" << "Not a regular file: ";
    QTest::newRow("no read permission") << "locked" << "Cannot read ";
}

void UploadTest::unusableFileStartsNothingAndSaysSo()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = dir.filePath(kind);
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(kind));
    } else if (kind == "fifo") {
        // Creates a FIFO readable and writable only by the owner.
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "device") {
        path = "/dev/zero";
    } else if (kind == "locked") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Removes every permission. If the file can still be opened for reading, the row is
        // skipped because the case cannot be produced.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        if (file.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission");
    }
    const int before = server.requests().size();

    window->changed(path);

    // Not busy right after changed returns, which shows no upload was started.
    QVERIFY(!window->getDropArea()->isBusy());
    QVERIFY2(balloons->last().startsWith("Error | " + message + path), qPrintable(balloons->last()));
    // The wait gives any late request time to arrive before the request count is checked.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), before);
}

QTEST_MAIN(UploadTest)
#include "tst_upload.moc"
