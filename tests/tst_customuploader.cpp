#include "vCurlPost.h"
#include "vCustomRequest.h"
#include "vCustomUploader.h"
#include "vDestinations.h"
#include "vRawHttpServer.h"
#include "vTestData.h"
#include "vUploaderQuestions.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray picture("\x89PNG\r\n\x1a\nsome picture bytes", 26);

// Answers the uploader's questions from a list, or cancels.
class ScriptedQuestions : public vUploaderQuestions
{
public:
    QStringList answers;
    bool cancel = false;
    QStringList asked;

    bool choose(const QString&, const QStringList& options, QString* answer) override
    {
        asked << "choose:" + options.join(',');
        return give(answer);
    }
    bool ask(const QString&, const QString& question, const QString& proposed, QString* answer) override
    {
        asked << "ask:" + question + "|" + proposed;
        return give(answer);
    }

private:
    bool give(QString* answer)
    {
        if (cancel)
            return false;
        if (!answers.isEmpty())
            *answer = answers.takeFirst();
        return true;
    }
};

QByteArray jsonAnswer(const QByteArray& body, const QByteArray& status = "200 OK", const QByteArray& fields = {})
{
    return RawHttpServer::head(body.size(), status, "Content-Type: application/json\r\n" + fields) + body;
}

} // namespace

// Custom uploader files read, checked and sent to a stand-in host on loopback.
class CustomUploaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void uploads_data();
    void uploads();
    void requestParts_data();
    void requestParts();
    void redirects_data();
    void redirects();
    void randomChoiceIsTheSameThroughoutAnUpload();
    void questionsAreAskedBeforeAnythingIsSent_data();
    void questionsAreAskedBeforeAnythingIsSent();
    void secretsNeverShowInErrorTexts_data();
    void secretsNeverShowInErrorTexts();
    void fileIsStreamedWithItsNameAndType();
    void largeAnswerIsRefused();
    void pathologicalAnswerReadingEndsInTime_data();
    void pathologicalAnswerReadingEndsInTime();
    void importRefusals_data();
    void importRefusals();
    void acceptedFiles_data();
    void acceptedFiles();
    void importedUploadersAreKeptAndChosen();

private:
    vCustomRequest::Outcome upload(const QByteArray& sxcu, vUploaderQuestions* questions = nullptr,
                                   const vUploadItem& item = vUploadItem(picture, "png", "shot.png"));
    QByteArray withAddress(QByteArray sxcu) const;

    RawHttpServer host;
    QTemporaryDir configuration;
};

void CustomUploaderTest::initTestCase()
{
    QVERIFY(host.listen());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
}

void CustomUploaderTest::init()
{
    host.setBehaviour(RawHttpServer::Answer);
    host.setRawReply(QByteArray());
    host.setReply(200, "unused");
}

QByteArray CustomUploaderTest::withAddress(QByteArray sxcu) const
{
    return sxcu.replace("HOST", host.address().toUtf8());
}

vCustomRequest::Outcome CustomUploaderTest::upload(const QByteArray& sxcu, vUploaderQuestions* questions,
                                                   const vUploadItem& item)
{
    vCustomUploader uploader;
    QString error;
    if (!vCustomUploader::read(withAddress(sxcu), &uploader, &error)) {
        vCustomRequest::Outcome refused;
        refused.error = "refused: " + error;
        return refused;
    }
    vCustomRequest request(uploader, item, questions);
    QSignalSpy finished(&request, &vCustomRequest::finished);
    request.start();
    if (finished.isEmpty() && !finished.wait(15000)) {
        vCustomRequest::Outcome lost;
        lost.error = "no outcome";
        return lost;
    }
    return request.outcome();
}

void CustomUploaderTest::uploads_data()
{
    QTest::addColumn<QByteArray>("sxcu");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<QString>("deletion");
    QTest::addColumn<QString>("error");

    const QByteArray post = R"("RequestURL": "http://HOST/api/upload", "FileFormName": "file")";
    QTest::newRow("older syntax, json path with dots")
        << QByteArray(R"({"Version": "12.4.1", )" + post
                      + R"(, "URL": "$json:data.link$", "DeletionURL": "$json:data.delete$"})")
        << jsonAnswer(R"({"data": {"link": "https://pics.example/a.png", "delete": "https://pics.example/d/a"}})")
        << "https://pics.example/a.png" << "" << "https://pics.example/d/a" << "";
    QTest::newRow("newer syntax, brackets")
        << QByteArray(R"({"Version": "14.1.0", )" + post + R"(, "URL": "{json:files[1].url}"})")
        << jsonAnswer(R"({"files": [{"url": "https://x.example/0"}, {"url": "https://x.example/1"}]})")
        << "https://x.example/1" << "" << "" << "";
    QTest::newRow("quoted brackets")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{json:['attachments'][0][\"url\"]}"})")
        << jsonAnswer(R"({"attachments": [{"url": "https://cdn.example/f.png"}]})") << "https://cdn.example/f.png"
        << "" << "" << "";
    QTest::newRow("top-level array")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "{json:[0].src}", "ThumbnailURL": "{json:[0].thumb}"})")
        << jsonAnswer(R"([{"src": "https://img.example/i.jpg", "thumb": "https://img.example/t.jpg"}])")
        << "https://img.example/i.jpg" << "https://img.example/t.jpg" << "" << "";
    QTest::newRow("JSONPath from the root")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{json:$.data.url}"})")
        << jsonAnswer(R"({"data": {"url": "https://j.example/p"}})") << "https://j.example/p" << "" << "" << "";
    QTest::newRow("JSONPath at any depth")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{json:$..link}"})")
        << jsonAnswer(R"({"status": 1, "result": {"items": [{"link": "https://deep.example/x"}]}})")
        << "https://deep.example/x" << "" << "" << "";
    QTest::newRow("json of a named input")
        << QByteArray(R"({"Version": "14.1.0", )" + post + R"(, "URL": "{json:{response}|data.url}"})")
        << jsonAnswer(R"({"data": {"url": "https://in.example/x"}})") << "https://in.example/x" << "" << "" << "";
    QTest::newRow("literal text around expressions")
        << QByteArray(R"({"Version": "12.4.1", )" + post + R"(, "URL": "https://example.org/$json:id$.$json:ext$"})")
        << jsonAnswer(R"({"id": "abc", "ext": "png"})") << "https://example.org/abc.png" << "" << "" << "";
    QTest::newRow("numbers as JSON writes them")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "https://n.example/{json:id}"})")
        << jsonAnswer(R"({"id": 12345678901234567})") << "https://n.example/12345678901234567" << "" << "" << "";
    QTest::newRow("regex list, by number")
        << QByteArray(R"({"Version": "12.4.1", )" + post + R"j(, "RegexList": ["(.+)\\n(.+)"],
                      "URL": "https://drop.example/f.php?h=$regex:1|1$",
                      "DeletionURL": "https://drop.example/f.php?h=$regex:1|1$&d=$regex:1|2$"})j")
        << RawHttpServer::response("abc123\ndel456") << "https://drop.example/f.php?h=abc123" << ""
        << "https://drop.example/f.php?h=abc123&d=del456" << "";
    QTest::newRow("regex list, by group name with a comma")
        << QByteArray(R"({"Version": "11.0.0", )" + post + R"j(, "RegexList": ["link=(?<url>\\S+)"],
                      "URL": "$regex:1,url$"})j")
        << RawHttpServer::response("ok link=https://old.example/q done") << "https://old.example/q" << "" << ""
        << "";
    QTest::newRow("regex, very old form")
        << QByteArray(R"({)" + post + R"(, "RegexList": ["https?://\\S+"], "URL": "$1$"})")
        << RawHttpServer::response("see https://older.example/z") << "https://older.example/z" << "" << "" << "";
    QTest::newRow("regex inline, by number")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{regex:href=\"(.+?)\"|1}"})")
        << RawHttpServer::response(R"(<a href="https://html.example/v">view</a>)") << "https://html.example/v"
        << "" << "" << "";
    QTest::newRow("regex inline, by group name, escaped bar")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "https://r.example/{regex:(?:id\\|key)=(?<id>\\w+)|id}"})")
        << RawHttpServer::response("key=k42") << "https://r.example/k42" << "" << "" << "";
    QTest::newRow("whole answer through response")
        << QByteArray(R"({"Version": "12.0.0", )" + post + R"(, "URL": "$response$"})")
        << RawHttpServer::response("https://plain.example/r") << "https://plain.example/r" << "" << "" << "";
    QTest::newRow("empty URL takes the whole answer, trimmed")
        << QByteArray(R"({"Version": "13.0.1", )" + post + "}")
        << RawHttpServer::response("  https://paste.example/p1\r\n") << "https://paste.example/p1" << "" << ""
        << "";
    QTest::newRow("answer header")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{header:x-file-url}"})")
        << QByteArray(RawHttpServer::head(2, "201 Created", "X-File-URL: https://hdr.example/h\r\n") + "ok")
        << "https://hdr.example/h" << "" << "" << "";
    QTest::newRow("XML answer")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "{xml:/upload/original_url}", "DeletionURL": "{xml:/upload/@delete}"})")
        << RawHttpServer::response(
               R"(<?xml version="1.0"?><upload delete="https://x.example/del"><original_url>https://x.example/o.png</original_url></upload>)")
        << "https://x.example/o.png" << "" << "https://x.example/del" << "";
    QTest::newRow("file name in the link")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "https://f.example/{filename}"})")
        << RawHttpServer::response("ok") << "https://f.example/shot.png" << "" << "" << "";
    QTest::newRow("error with ErrorMessage")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "{json:url}", "ErrorMessage": "{json:error.message}"})")
        << jsonAnswer(R"({"error": {"message": "File too large"}})", "413 Payload Too Large") << "" << "" << ""
        << "E:File too large";
    QTest::newRow("error, ErrorMessage finds nothing")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "{json:url}", "ErrorMessage": "{json:error.message}"})")
        << RawHttpServer::head(5, "503 Unavailable") + "later" << "" << "" << "" << "E:HTTP 503";
    QTest::newRow("error without ErrorMessage")
        << QByteArray(R"({"Version": "14.0.0", )" + post + "}")
        << RawHttpServer::head(9, "401 Unauthorized") + "no access" << "" << "" << "" << "E:HTTP 401";
    QTest::newRow("success without a link shows the answer's start")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{json:url}"})")
        << jsonAnswer(R"({"status": "queued", "url": null})") << "" << "" << ""
        << R"(E:The answer holds no link: {"status": "queued", "url": null})";
    QTest::newRow("no link: only the first 200 characters")
        << QByteArray(R"({"Version": "14.0.0", )" + post + "}")
        << RawHttpServer::response(QByteArray(300, 'x')) << "" << "" << ""
        << "E:The answer holds no link: " + QString(200, 'x');
    QTest::newRow("a link with a line break inside is no link")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "URL": "{json:url}"})")
        << jsonAnswer(R"({"url": "https://a.example/x\nhttps://evil.example"})") << "" << "" << ""
        << "E:The answer holds no link: {\"url\": \"https://a.example/x\\nhttps://evil.example\"}";
    QTest::newRow("header value made by an expression with a line break")
        << QByteArray(R"({"Version": "14.0.0", )" + post + R"(, "Headers": {"X-A": "{random:a\r\nX-B: b}"}})")
        << RawHttpServer::response("https://never.example/") << "" << "" << ""
        << "E:The value of the header \"X-A\" holds a line break.";
    QTest::newRow("thumbnail that is no link is left out")
        << QByteArray(R"({"Version": "14.0.0", )" + post
                      + R"(, "URL": "{json:url}", "ThumbnailURL": "{json:thumb}"})")
        << jsonAnswer(R"j({"url": "https://t.example/u", "thumb": "javascript:alert(1)"})j") << "https://t.example/u"
        << "" << "" << "";
}

void CustomUploaderTest::uploads()
{
    QFETCH(QByteArray, sxcu);
    QFETCH(QByteArray, answer);
    QFETCH(QString, link);
    QFETCH(QString, thumbnail);
    QFETCH(QString, deletion);
    QFETCH(QString, error);
    host.setRawReply(answer);

    const vCustomRequest::Outcome outcome = upload(sxcu);

    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.link, link);
    QCOMPARE(outcome.thumbnailLink, thumbnail);
    QCOMPARE(outcome.deletionLink, deletion);
}

void CustomUploaderTest::requestParts_data()
{
    QTest::addColumn<QByteArray>("sxcu");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArrayList>("inBody");
    QTest::addColumn<QByteArray>("wholeBody");

    QTest::newRow("parameters, headers and arguments")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "http://HOST/api/upload?v=2",
                      "Parameters": {"key": "a b&c=d/é", "empty": ""},
                      "Headers": {"Authorization": "Bearer t0k3n", "User-Agent": "MyAgent/1"},
                      "Arguments": {"album": "shots", "name": "{filename}"}, "FileFormName": "file"})")
        << QByteArray("POST") << QByteArray("/api/upload?v=2&empty=&key=a%20b%26c%3Dd%2F%C3%A9")
        << QByteArrayList{"Authorization: Bearer t0k3n", "User-Agent: MyAgent/1"}
        << QByteArrayList{"Content-Disposition: form-data; name=\"album\"\r\n\r\nshots\r\n",
                          "Content-Disposition: form-data; name=\"name\"\r\n\r\nshot.png\r\n",
                          "Content-Disposition: form-data; name=\"file\"; filename=\"shot.png\"\r\n"
                          "Content-Type: image/png\r\n\r\n" + picture + "\r\n"}
        << QByteArray();
    QTest::newRow("binary with PUT")
        << QByteArray(R"({"Version": "14.1.0", "Name": "bucket", "RequestMethod": "PUT",
                      "RequestURL": "http://HOST/u/{filename}", "Body": "Binary",
                      "Headers": {"Authorization": "Basic {base64:me:secret}"}})")
        << QByteArray("PUT") << QByteArray("/u/shot.png")
        << QByteArrayList{"Authorization: Basic bWU6c2VjcmV0", "Content-Type: image/png",
                          "Content-Length: " + QByteArray::number(picture.size())}
        << QByteArrayList() << picture;
    QTest::newRow("older RequestType, default multipart")
        << QByteArray(R"({"Version": "12.4.1", "RequestType": "PATCH", "RequestURL": "http://HOST/p",
                      "FileFormName": "upload", "Arguments": {"k": "$filename$"}})")
        << QByteArray("PATCH") << QByteArray("/p") << QByteArrayList{"User-Agent: vSender/"}
        << QByteArrayList{"name=\"k\"\r\n\r\nshot.png\r\n", "name=\"upload\"; filename=\"shot.png\""}
        << QByteArray();
}

void CustomUploaderTest::requestParts()
{
    QFETCH(QByteArray, sxcu);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArrayList, inBody);
    QFETCH(QByteArray, wholeBody);
    host.setRawReply(RawHttpServer::response("https://ok.example/1"));
    const int before = host.requests().size();

    QCOMPARE(upload(sxcu).link, QString("https://ok.example/1"));

    QCOMPARE(host.requests().size(), before + 1);
    const RawHttpServer::Request request = host.requests().last();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    for (const QByteArray& header : headers) {
        const QByteArray name = header.left(header.indexOf(':'));
        QVERIFY2((name + ": " + request.header(name)).startsWith(header), request.headerBlock.constData());
    }
    for (const QByteArray& part : inBody)
        QVERIFY2(request.body.contains(part), request.body.constData());
    if (!wholeBody.isNull())
        QCOMPARE(request.body, wholeBody);
}

void CustomUploaderTest::redirects_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("secondMethod");
    QTest::addColumn<bool>("bodyRepeated");

    QTest::newRow("301 becomes a GET") << QByteArray("301 Moved Permanently") << QByteArray("GET") << false;
    QTest::newRow("302 becomes a GET") << QByteArray("302 Found") << QByteArray("GET") << false;
    QTest::newRow("303 becomes a GET") << QByteArray("303 See Other") << QByteArray("GET") << false;
    QTest::newRow("307 repeats the request") << QByteArray("307 Temporary Redirect") << QByteArray("POST") << true;
    QTest::newRow("308 repeats the request") << QByteArray("308 Permanent Redirect") << QByteArray("POST") << true;
}

void CustomUploaderTest::redirects()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, secondMethod);
    QFETCH(bool, bodyRepeated);
    RawHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setRawReply(RawHttpServer::response("done"));
    // The first hop stays on the host, the second goes to another one.
    host.setRawReplyFor("/redirected", RawHttpServer::head(0, status, "Location: /moved\r\n"));
    host.setRawReplyFor("/moved", RawHttpServer::head(0, status,
                                                       "Location: http://" + elsewhere.address().toUtf8()
                                                           + "/final?x=1\r\n"));
    const int before = host.requests().size();
    const QByteArray sxcu = R"({"Version": "14.0.0", "RequestURL": "http://user:pass@HOST/redirected", "FileFormName": "f",
        "Headers": {"X-Api-Key": "k-123456"}, "URL": "{responseurl}"})";

    const vCustomRequest::Outcome outcome = upload(sxcu);

    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.link, "http://" + elsewhere.address() + "/final?x=1");
    QCOMPARE(host.requests().size(), before + 2);
    const RawHttpServer::Request moved = host.requests().last();
    QCOMPARE(moved.method, secondMethod);
    QCOMPARE(moved.header("X-Api-Key"), QByteArray("k-123456"));
    QVERIFY(moved.header("Authorization").startsWith("Basic "));
    QCOMPARE(moved.body.contains(picture), bodyRepeated);
    QVERIFY(elsewhere.waitForRequests(1));
    const RawHttpServer::Request final = elsewhere.requests().first();
    QCOMPARE(final.method, secondMethod);
    QCOMPARE(final.header("X-Api-Key"), QByteArray());
    QCOMPARE(final.header("Authorization"), QByteArray());
    QCOMPARE(final.body.contains(picture), bodyRepeated);
    if (!bodyRepeated)
        QCOMPARE(final.header("Content-Type"), QByteArray());
}

void CustomUploaderTest::randomChoiceIsTheSameThroughoutAnUpload()
{
    host.setRawReply(RawHttpServer::response("{}"));
    QSet<QString> chosen;
    for (int round = 0; round < 12; ++round) {
        const int before = host.requests().size();
        const vCustomRequest::Outcome outcome =
            upload(R"({"Version": "14.0.0", "RequestURL": "http://HOST/{random:one|two|three}", "FileFormName": "f",
                      "URL": "https://{random:one|two|three}.example/x"})");
        QCOMPARE(host.requests().size(), before + 1);
        const QString path = QString::fromUtf8(host.requests().last().target.mid(1));
        QVERIFY2(QStringList({"one", "two", "three"}).contains(path), qPrintable(path));
        QCOMPARE(outcome.link, "https://" + path + ".example/x");
        chosen.insert(path);
    }
    QVERIFY2(chosen.size() > 1, "twelve uploads all chose the same");
}

void CustomUploaderTest::questionsAreAskedBeforeAnythingIsSent_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("answered") << false;
    QTest::newRow("cancelled") << true;
}

void CustomUploaderTest::questionsAreAskedBeforeAnythingIsSent()
{
    QFETCH(bool, cancel);
    host.setRawReply(RawHttpServer::response("https://q.example/1"));
    ScriptedQuestions questions;
    questions.cancel = cancel;
    questions.answers = QStringList{"b", "my title"};
    const int before = host.requests().size();

    const vCustomRequest::Outcome outcome =
        upload(R"({"Version": "14.0.0", "RequestURL": "http://HOST/{select:a|b}", "FileFormName": "f",
                  "Arguments": {"title": "{prompt:Title|untitled}", "again": "{prompt:Title|untitled}"}})",
               &questions);

    QCOMPARE(outcome.cancelled, cancel);
    if (cancel) {
        QCOMPARE(questions.asked.size(), 1);
        QTest::qWait(200);
        QCOMPARE(host.requests().size(), before);
        QCOMPARE(outcome.error, QString());
        return;
    }
    QCOMPARE(questions.asked, QStringList({"choose:a,b", "ask:Title|untitled"}));
    QCOMPARE(host.requests().size(), before + 1);
    const RawHttpServer::Request request = host.requests().last();
    QCOMPARE(request.target, QByteArray("/b"));
    QVERIFY(request.body.contains("name=\"title\"\r\n\r\nmy title\r\n"));
    QVERIFY(request.body.contains("name=\"again\"\r\n\r\nmy title\r\n"));
}

void CustomUploaderTest::secretsNeverShowInErrorTexts_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");

    const QByteArray echo = R"({"got": {"auth": "Bearer sekr3t-token", "key": "pa55word", "arg": "arg-s3cret"}})";
    QTest::newRow("echo without a link") << jsonAnswer(echo) << R"(E:The answer holds no link: )";
    QTest::newRow("echo in the error message") << jsonAnswer(echo, "403 Forbidden") << "E:";
}

void CustomUploaderTest::secretsNeverShowInErrorTexts()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    host.setRawReply(answer);

    const vCustomRequest::Outcome outcome =
        upload(R"({"Version": "14.0.0", "RequestURL": "http://HOST/up", "FileFormName": "f",
                  "Headers": {"Authorization": "Bearer sekr3t-token"}, "Parameters": {"key": "pa55word"},
                  "Arguments": {"a": "arg-s3cret"}, "URL": "{json:link}", "ErrorMessage": "{response}"})");

    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains("\"got\""), qPrintable(outcome.error));
    for (const char* secret : {"sekr3t-token", "pa55word", "arg-s3cret"})
        QVERIFY2(!outcome.error.contains(secret), qPrintable(outcome.error));
}

void CustomUploaderTest::fileIsStreamedWithItsNameAndType()
{
    QTemporaryDir dir;
    const QString path = vTestData::writeFile(dir.filePath("notes é.txt"), "plain text\n");
    auto file = QSharedPointer<QFile>::create(path);
    QVERIFY(file->open(QIODevice::ReadOnly));
    host.setRawReply(RawHttpServer::response("https://t.example/notes"));

    const vCustomRequest::Outcome outcome =
        upload(R"({"Version": "14.0.0", "RequestURL": "http://HOST/up", "FileFormName": "f"})", nullptr,
               vUploadItem(file, "txt", "notes é.txt"));

    QCOMPARE(outcome.link, QString("https://t.example/notes"));
    QVERIFY2(host.requests().last().body.contains("name=\"f\"; filename=\"notes \xc3\xa9.txt\"\r\nContent-Type: "
                                                  "text/plain\r\n\r\nplain text\n\r\n"),
             host.requests().last().body.constData());
}

void CustomUploaderTest::largeAnswerIsRefused()
{
    const QByteArray within(vCustomRequest::answerCap - 100, 'a');
    host.setRawReply(RawHttpServer::response("https://big.example/" + within));
    const QByteArray sxcu = R"({"Version": "14.0.0", "RequestURL": "http://HOST/up", "FileFormName": "f",
        "URL": "{regex:^\\S\\{0,40\\}}"})";
    QCOMPARE(upload(sxcu).link, QString("https://big.example/" + within.left(20)));

    host.setRawReply(RawHttpServer::response(QByteArray(vCustomRequest::answerCap + 1, 'a')));
    QCOMPARE(upload(sxcu).error, QString("E:The server's answer is too long"));
}

void CustomUploaderTest::pathologicalAnswerReadingEndsInTime_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("answer");

    // Each costs its engine a fraction of a second before its own limit
    // stops it; two thousand of them in a row take far longer than the
    // deadline.
    QTest::newRow("backtracking regular expression")
        << QByteArray("{regex:(a\\\\|aa)+$}") << QByteArray(QByteArray(2000, 'a') + "!");
    QByteArray nested = "<r>";
    for (int i = 0; i < 3000; ++i)
        nested += "<a><b/></a>";
    QTest::newRow("cubic XPath") << QByteArray("{xml:count(//*[count(//*[count(//*) > 0]) > 0])}")
                                 << QByteArray(nested + "</r>");
}

void CustomUploaderTest::pathologicalAnswerReadingEndsInTime()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, answer);
    host.setRawReply(RawHttpServer::response(answer));
    QByteArray expressions;
    for (int i = 0; i < 2000; ++i)
        expressions += url;
    const int generous = vCustomRequest::readingTimeout();
    vCustomRequest::setReadingTimeout(1500);
    QElapsedTimer timer;
    timer.start();

    const vCustomRequest::Outcome outcome = upload(
        R"({"Version": "14.0.0", "RequestURL": "http://HOST/up", "FileFormName": "f", "URL": ")" + expressions + "\"}");

    vCustomRequest::setReadingTimeout(generous);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(outcome.error, QString("E:Reading the answer took longer than 1.5 seconds"));
}

void CustomUploaderTest::importRefusals_data()
{
    QTest::addColumn<QByteArray>("sxcu");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("RequestURL=https://x.example")
                              << "The file is not JSON: illegal value at byte 1.";
    QTest::newRow("not an object") << QByteArray(R"(["https://x.example"])") << "The file holds no JSON object.";
    QTest::newRow("no RequestURL") << QByteArray(R"({"Name": "x", "FileFormName": "f"})")
                                   << "The uploader has no RequestURL.";
    QTest::newRow("ftp RequestURL") << QByteArray(R"({"RequestURL": "ftp://x.example/", "FileFormName": "f"})")
                                    << "The RequestURL does not start with http:// or https://.";
    QTest::newRow("file RequestURL") << QByteArray(R"({"RequestURL": "file:///etc/passwd", "FileFormName": "f"})")
                                     << "The RequestURL does not start with http:// or https://.";
    QTest::newRow("RequestURL made by an expression")
        << QByteArray(R"({"RequestURL": "{prompt:Where}", "FileFormName": "f"})")
        << "The RequestURL does not start with http:// or https://.";
    QTest::newRow("header value with a line feed")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f",
                      "Headers": {"X-Key": "abc\nInjected: yes"}})")
        << "The value of the header \"X-Key\" holds a line break.";
    QTest::newRow("header value with a carriage return")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f", "Headers": {"X-Key": "a\rb"}})")
        << "The value of the header \"X-Key\" holds a line break.";
    QTest::newRow("header name with a line feed")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f", "Headers": {"X\nY": "a"}})")
        << "A header name holds a line break.";
    QTest::newRow("header name with a colon")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f", "Headers": {"X:Y": "a"}})")
        << "The header name \"X:Y\" is not valid.";
    QTest::newRow("JSON body")
        << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "JSON", "Data": "{\"a\": 1}"})")
        << "A body of type JSON carries no file, so there is nothing to upload.";
    QTest::newRow("XML body") << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "XML", "Data": "<a/>"})")
                              << "A body of type XML carries no file, so there is nothing to upload.";
    QTest::newRow("URL-encoded body")
        << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "FormURLEncoded", "Arguments": {"a": "b"}})")
        << "A body of type FormURLEncoded carries no file, so there is nothing to upload.";
    QTest::newRow("no body") << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "None"})")
                             << "A body of type None carries no file, so there is nothing to upload.";
    QTest::newRow("older file without a file field") << QByteArray(R"({"RequestURL": "https://x.example/"})")
                                                     << "The uploader names neither a Body nor a FileFormName, so it carries no file.";
    QTest::newRow("multipart without a file field")
        << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "MultipartFormData"})")
        << "A MultipartFormData body needs a FileFormName for the file.";
    QTest::newRow("unknown body")
        << QByteArray(R"({"RequestURL": "https://x.example/", "Body": "Carrier pigeon"})")
        << "The Body \"Carrier pigeon\" is not one of None, MultipartFormData, FormURLEncoded, JSON, XML and Binary.";
    QTest::newRow("unknown method")
        << QByteArray(R"({"RequestURL": "https://x.example/", "RequestMethod": "BREW", "Body": "Binary"})")
        << "The RequestMethod \"BREW\" is not one of GET, POST, PUT, PATCH and DELETE.";
    QTest::newRow("unknown expression, newer syntax")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/", "Body": "Binary",
                      "URL": "{jsonpath:data.url}"})")
        << "The key URL uses the unknown expression \"jsonpath\".";
    QTest::newRow("unknown expression, older syntax")
        << QByteArray(R"({"Version": "12.4.1", "RequestURL": "https://x.example/", "FileFormName": "f",
                      "Arguments": {"a": "$shell:rm -rf ~$"}})")
        << "The key Arguments uses the unknown expression \"shell\".";
    QTest::newRow("unknown expression inside an argument")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/", "Body": "Binary",
                      "URL": "{json:{file:/etc/passwd}|a}"})")
        << "The key URL uses the unknown expression \"file\".";
    QTest::newRow("answer read before the request")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/{json:id}", "Body": "Binary"})")
        << "The key RequestURL uses \"json\", which reads the answer, before the request is sent.";
    QTest::newRow("question made of the answer")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/", "Body": "Binary",
                      "URL": "{prompt:{response}}"})")
        << "The key URL uses \"response\", which reads the answer, before the request is sent.";
    QTest::newRow("expression without its argument")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/", "Body": "Binary",
                      "URL": "{header}"})")
        << "The expression \"header\" in the key URL needs an argument.";
    QTest::newRow("regex beyond RegexList")
        << QByteArray(R"j({"Version": "12.4.1", "RequestURL": "https://x.example/", "FileFormName": "f",
                      "RegexList": ["(.+)"], "URL": "$regex:2|1$"})j")
        << "The expression \"regex\" in the key URL names entry 2 of RegexList, which holds 1.";
    QTest::newRow("invalid inline regex")
        << QByteArray(R"({"Version": "14.0.0", "RequestURL": "https://x.example/", "Body": "Binary",
                      "URL": "{regex:(unclosed}"})")
        << "The regular expression \"(unclosed\" in the key URL is not valid: missing closing parenthesis at "
           "character 10.";
    QTest::newRow("invalid RegexList entry")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f", "RegexList": ["[a-"]})")
        << "The regular expression \"[a-\" in the key RegexList is not valid: missing terminating ] for character "
           "class at character 4.";
    QTest::newRow("Headers not an object")
        << QByteArray(R"({"RequestURL": "https://x.example/", "FileFormName": "f", "Headers": "X: y"})")
        << "The key Headers is not a JSON object.";
    QTest::newRow("named like the image server")
        << QByteArray(R"({"Name": "Server", "RequestURL": "https://x.example/", "FileFormName": "f"})")
        << "The name \"server\" stands for the image server; give the uploader another Name.";
    QTest::newRow("too large") << QByteArray("{\"RequestURL\": \"https://x.example/\", \"Data\": \""
                                             + QByteArray(vCustomUploader::maxFileSize, 'x') + "\"}")
                               << "The file is larger than an uploader file can be (1024 KiB).";
}

void CustomUploaderTest::importRefusals()
{
    QFETCH(QByteArray, sxcu);
    QFETCH(QString, error);
    vCustomUploader uploader;
    QString problem;
    QVERIFY(!vCustomUploader::read(sxcu, &uploader, &problem));
    QCOMPARE(problem, error);
}

void CustomUploaderTest::acceptedFiles_data()
{
    QTest::addColumn<QByteArray>("sxcu");
    QTest::addColumn<QString>("name");

    QTest::newRow("byte-order mark, name from the host")
        << QByteArray("\xEF\xBB\xBF{\"RequestURL\": \"https://pics.example/api\", \"FileFormName\": \"f\"}")
        << "pics.example";
    QTest::newRow("given name, control characters dropped")
        << QByteArray(R"({"Name": "My\u0007 host\u202e", "RequestURL": "HTTPS://x.example/", "Body": "Binary"})")
        << "My host";
    QTest::newRow("literal braces and dollars in an older file")
        << QByteArray(R"({"Version": "12.4.1", "Name": "a", "RequestURL": "https://x.example/{id}?p=$5",
                      "FileFormName": "f"})")
        << "a";
    QTest::newRow("escaped braces in a newer file")
        << QByteArray(R"({"Version": "14.0.0", "Name": "b", "RequestURL": "https://x.example/\\{x\\}",
                      "Body": "Binary"})")
        << "b";
}

void CustomUploaderTest::acceptedFiles()
{
    QFETCH(QByteArray, sxcu);
    QFETCH(QString, name);
    vCustomUploader uploader;
    QString problem;
    QVERIFY2(vCustomUploader::read(sxcu, &uploader, &problem), qPrintable(problem));
    QCOMPARE(uploader.name, name);
}

void CustomUploaderTest::importedUploadersAreKeptAndChosen()
{
    vDestinations* destinations = vDestinations::instance();
    QTemporaryDir files;
    const auto write = [&files](const QString& name, const QByteArray& content) {
        return vTestData::writeFile(files.filePath(name), content);
    };
    QString name;
    QString error;

    QVERIFY(destinations->import(write("a.sxcu", R"({"Name": "a/b", "RequestURL": "https://one.example/"
                                                    , "Body": "Binary"})"),
                                 &name, &error));
    QCOMPARE(name, QString("a/b"));
    QVERIFY(destinations->import(write("b.sxcu", R"({"Name": "a_b", "RequestURL": "https://two.example/"
                                                    , "Body": "Binary"})"),
                                 &name, &error));
    // The same name again replaces its copy, whatever the file is called.
    QVERIFY(destinations->import(write("c.sxcu", R"({"Name": "A/B", "RequestURL": "https://three.example/"
                                                    , "Body": "Binary"})"),
                                 &name, &error));
    QCOMPARE(QDir(vDestinations::uploadersFolder()).entryList(QDir::Files),
             QStringList({"a_b (2).sxcu", "a_b.sxcu"}));
    QCOMPARE(destinations->uploaders(), QStringList({"A/B", "a_b"}));
    QCOMPARE(destinations->chosen(), QString("A/B"));
    vCustomUploader uploader;
    QVERIFY2(destinations->chosenUploader(&uploader, &error), qPrintable(error));
    QCOMPARE(uploader.requestUrl.literalText(), QString("https://three.example/"));

    // A refused file changes nothing.
    QVERIFY(!destinations->import(write("d.sxcu", "{}"), &name, &error));
    QCOMPARE(error, QString("The uploader has no RequestURL."));
    QCOMPARE(destinations->chosen(), QString("A/B"));
    QCOMPARE(QDir(vDestinations::uploadersFolder()).count(), 4u);

    // Another start's choice, and an uploader file that went away.
    vTestData::writeFile(vDestinations::destinationFile(), "a_b\n");
    destinations->reload();
    QCOMPARE(destinations->chosen(), QString("a_b"));
    QFile::remove(vDestinations::uploadersFolder() + "/a_b (2).sxcu");
    QVERIFY(!destinations->chosenUploader(&uploader, &error));
    QCOMPARE(error, QString("E:The uploader \"a_b\" no longer works: The file cannot be read: No such file or "
                            "directory."));
    destinations->reload();
    QCOMPARE(destinations->uploaders(), QStringList({"A/B"}));
    QVERIFY(!destinations->chosenUploader(&uploader, &error));
    QCOMPARE(error, QString("E:The destination \"a_b\" is not among the imported uploaders"));

    QVERIFY(destinations->choose("server", &error));
    QCOMPARE(destinations->chosen(), QString());
    QCOMPARE(vTestData::readFile(vDestinations::destinationFile()), QByteArray("server\n"));
}

QTEST_MAIN(CustomUploaderTest)
#include "tst_customuploader.moc"
