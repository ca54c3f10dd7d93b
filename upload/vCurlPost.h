#pragma once

#include "vUploadBody.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

class vCurlLibrary;

// One POST through libcurl on the GUI thread's event loop: the body is
// streamed from a vUploadBody, the answer is kept whole but small.
//
// What the program asks of a server beyond HTTP itself lives here: a
// redirect is followed only for 307 and 308 (the POST repeated, at most
// five times, to http:// or https:// only); the answer may hold at most
// 64 KiB of headers and 64 KiB of body; once the body has been sent or the
// answer has begun, the answer has a fixed deadline that trickled bytes and
// interim answers do not extend; a transfer that moves no byte for the
// transfer timeout is aborted. Certificates are always verified.
class vCurlPost : public QObject
{
    Q_OBJECT

public:
    // headers are complete lines ("Name: value"), sent in their order;
    // user information in url goes into the request, not into the line.
    vCurlPost(const QUrl& url, const QList<QByteArray>& headers, const vUploadBody& body, QObject* parent = nullptr);
    ~vCurlPost() override;

    // Fails at once, with the reason, where libcurl cannot be loaded.
    void start();
    // Loads libcurl ahead of a transfer, so that it is at hand when the
    // transfer starts; a failure to load is reported by start().
    static void prepare();

    // Empty when an answer arrived, else an "E:" text saying what failed.
    QString failure() const;
    int statusCode() const;
    QByteArray replyBody() const;

    // The most an answer may hold, in headers and in body alike.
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

    size_t refuseLongAnswer();
    void configure();
    void send(const QUrl& target);
    void afterStep();
    void onDone(CURL* handle, int result);
    bool followRedirect();
    void fail(const QString& text);
    void finish();
    QString failureOf(int result) const;

    const vCurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    QList<QByteArray> headerLines;
    curl_slist* headerList = nullptr;
    QUrl url;
    vUploadBody body;
    qint64 bodySize = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    QTimer answerDeadline;
    bool answerBegun = false;
    qint64 headerBytes = 0;
    QByteArray reply;
    int redirects = 0;
    qint64 reportedSent = -1;
    qint64 sent = 0;
    QString ownFailure; // set from callbacks, for failures libcurl cannot name
    QString failureText;
    int status = 0;
    bool running = false;
};
