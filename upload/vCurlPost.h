#pragma once

#include "vUploadBody.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <vector>

class vCurlLibrary;

// One upload through libcurl on the GUI thread's event loop: the body is
// streamed from a vUploadBody, or composed by libcurl as a multipart form
// whose files are streamed likewise; the answer is kept whole but small.
//
// What the program asks of a server beyond HTTP itself lives here: a
// redirect is followed only for 307 and 308 (the request repeated, at most
// five times, to http:// or https:// only), and 301, 302 and 303 with a GET
// where asked; the answer may hold at most 64 KiB of headers and 64 KiB of
// body, or a larger body where asked; once the body has been sent or the
// answer has begun, the answer has a fixed deadline that trickled bytes and
// interim answers do not extend; a transfer that moves no byte for the
// transfer timeout is aborted. Certificates are always verified. User and
// password of the URL, and the headers named origin headers, go only to the
// URL's own scheme, host and port.
class vCurlPost : public QObject
{
    Q_OBJECT

public:
    // A part of a multipart form: a field, or a file with its name and type.
    struct FormPart
    {
        QByteArray name;
        QByteArray value;
        bool isFile = false;
        QString fileName;
        QByteArray contentType;
        vUploadBody content;
    };

    // headers are complete lines ("Name: value"), sent in their order;
    // user information in url goes into the request, not into the line.
    vCurlPost(const QUrl& url, const QList<QByteArray>& headers, const vUploadBody& body, QObject* parent = nullptr);
    ~vCurlPost() override;

    // Settings for start(); by default a POST of the body.
    void setMethod(const QByteArray& method);
    // A form that libcurl composes (with its own boundary) in place of the body.
    void setForm(const QList<FormPart>& parts);
    void setAnswerCap(int bytes);
    void setFollowMovedWithGet(bool on);
    void setOriginHeaders(const QList<QByteArray>& headers);

    // Fails at once, with the reason, where libcurl cannot be loaded.
    void start();
    // Loads libcurl ahead of a transfer, so that it is at hand when the
    // transfer starts; a failure to load is reported by start().
    static void prepare();

    // Empty when an answer arrived, else an "E:" text saying what failed.
    QString failure() const;
    int statusCode() const;
    QByteArray replyBody() const;
    // The header fields of the last answer, in their order.
    QList<QPair<QByteArray, QByteArray>> replyHeaders() const;
    // The address the last request went to, after redirects, without user
    // and password.
    QUrl finalUrl() const;

    // The most an answer may hold in headers, and in body unless set otherwise.
    static const int answerCap = 64 * 1024;
    static const int maxRedirects = 5;
    // How long the answer may take once the body is sent (or the answer has
    // begun), and how long a transfer may move nothing; in milliseconds.
    static int answerTimeout();
    static void setAnswerTimeout(int milliseconds);
    static int transferTimeout();
    static void setTransferTimeout(int milliseconds);

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    static size_t onRead(char* to, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static size_t onPartRead(char* to, size_t size, size_t count, void* part);
    static int onPartSeek(void* part, curl_off_t offset, int origin);

    struct PartReader;

    size_t refuseLongAnswer();
    size_t readFrom(vUploadBody& source, char* to, size_t max);
    void keepHeader(const char* data, size_t length);
    void configure();
    void composeForm();
    void chooseMethod();
    void useHeaders(bool toOrigin);
    qint64 bodyTotal() const;
    void send(const QUrl& target);
    void afterStep();
    void onDone(CURL* handle, int result);
    bool followRedirect();
    void fail(const QString& text);
    void finish();
    QString failureOf(int result) const;
    QString transferProblem(int result) const;

    const vCurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    QList<QByteArray> headerLines;
    QList<QByteArray> originHeaderLines;
    curl_slist* headerList = nullptr;
    QUrl url;
    QUrl current;
    QByteArray method = "POST";
    vUploadBody body;
    qint64 bodySize = 0;
    QList<FormPart> formParts;
    std::vector<std::unique_ptr<PartReader>> partReaders;
    curl_mime* form = nullptr;
    int bodyCap = answerCap;
    bool followMovedWithGet = false;
    bool getting = false; // since a redirect that turned the request into a GET
    char errorBuffer[CURL_ERROR_SIZE] = {};

    QTimer answerDeadline;
    bool answerBegun = false;
    qint64 headerBytes = 0;
    QByteArray reply;
    QList<QPair<QByteArray, QByteArray>> replyFields;
    int redirects = 0;
    qint64 reportedSent = -1;
    qint64 sent = 0;
    qint64 uploadTotal = 0; // as libcurl counts it, for a form
    QString ownFailure; // set from callbacks, for failures libcurl cannot name
    QString failureText;
    int status = 0;
    bool running = false;
};
