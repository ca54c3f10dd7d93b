/*
 * Drives one HTTP request through a libcurl easy handle that runs on the shared vCurlMulti.
 * start() loads libcurl, subscribes to the multi's stepped and done signals and calls configure()
 * once, which sets the options and callbacks that hold for the whole transfer. send() then sets
 * what depends on the target (URL, credentials, method, headers), resets the per-request state and
 * adds the handle. The static callbacks stream the body, cap and collect the answer and record
 * progress. afterStep() reports progress and arms the answer deadline, and onDone() either fails,
 * follows a redirect through another send() on the same handle, or finishes.
 */
#include "vCurlPost.h"

#include "vCurlLibrary.h"
#include "vCurlMulti.h"
#include "vTiming.h"
#include "vTrustStore.h"

#include <QNetworkProxyFactory>

#include <cstdio>

namespace {

// Shared by every vCurlPost and changed only through the static setters. transferTimeoutMs is read
// when a handle is configured, and answerTimeoutMs each time an answer deadline starts.
int answerTimeoutMs = 120000;
int transferTimeoutMs = 120000;

// libcurl takes this much of the body per read; large pieces keep the
// number of steps on the event loop small for large files.
const long uploadBufferSize = 512 * 1024;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// Compares the header name, trimmed and lowercased, so "Content-Type: image/png" and
// "content-length : 5" both match. useHeaders uses it to drop these lines once a redirect has
// turned the request into a GET without a body.
bool isBodyHeader(const QByteArray& line)
{
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    return name == "content-type" || name == "content-length";
}

// libcurl reads the proxy variables itself. Where none is set, the
// system's proxy as Qt sees it (the Windows settings, say) is handed over.
void useSystemProxy(const vCurlLibrary* curl, CURL* easy, const QUrl& url)
{
    // If any one of these variables is set, even one for another scheme, the proxy is left to
    // libcurl entirely.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return;
    }
    // Only the first proxy Qt reports for this URL is used. An empty list, or a first entry that
    // is neither HTTP nor SOCKS5, leaves CURLOPT_PROXY unset.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return;
    const QNetworkProxy& proxy = proxies.first();
    QByteArray scheme;
    // With socks5h the proxy resolves the host name rather than this machine.
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy)
        scheme = "http://";
    else if (proxy.type() == QNetworkProxy::Socks5Proxy)
        scheme = "socks5h://";
    else
        return;
    const QByteArray address = scheme + proxy.hostName().toUtf8() + ":" + QByteArray::number(proxy.port());
    curl->easySetopt(easy, CURLOPT_PROXY, address.constData());
    if (!proxy.user().isEmpty()) {
        curl->easySetopt(easy, CURLOPT_PROXYUSERNAME, proxy.user().toUtf8().constData());
        curl->easySetopt(easy, CURLOPT_PROXYPASSWORD, proxy.password().toUtf8().constData());
    }
}

// The TLS codes that failureOf reports as "TLS failed". Certificate verification failures and an
// unusable CA file are matched before this and get their own texts.
bool isTlsFailure(int result)
{
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

} // namespace

// bodySize is taken from the body once, here; chooseMethod announces it as the POST size on every
// send.
vCurlPost::vCurlPost(const QUrl& url, const QList<QByteArray>& headers, const vUploadBody& body, QObject* parent)
    : QObject(parent)
    , headerLines(headers)
    , url(url)
    , body(body)
    , bodySize(body.size())
{
    // No "100-continue" round trip before the body.
    headerLines.append("Expect:");
    // The deadline runs once per request. On timeout the handle is taken out of the multi, which
    // sends no done() for it, so running is cleared here and the failure is reported directly. For
    // example, 120000 ms shows as "120 seconds".
    answerDeadline.setSingleShot(true);
    connect(&answerDeadline, &QTimer::timeout, this, [this] {
        vCurlMulti::instance()->remove(easy);
        running = false;
        fail("E:0 " + tr("The server did not answer within %1 seconds").arg(answerTimeoutMs / 1000.0));
    });
}

// A file part of a form, read by libcurl through its own callbacks.
struct vCurlPost::PartReader
{
    // readFrom reports read errors into this post's ownFailure. content is this part's own
    // vUploadBody, read and rewound apart from the main body.
    vCurlPost* post;
    vUploadBody content;
};

// The handle leaves the multi before it is cleaned up. The form and the header list that the
// handle points to are freed only after the handle is gone.
vCurlPost::~vCurlPost()
{
    if (running)
        vCurlMulti::instance()->remove(easy);
    if (easy)
        curl->easyCleanup(easy);
    if (form)
        curl->mimeFree(form);
    if (headerList)
        curl->slistFreeAll(headerList);
}

void vCurlPost::setMethod(const QByteArray& name)
{
    method = name;
}

// The parts become a libcurl form in configure(), so they must be set before start(). Setting them
// after start() has no effect.
void vCurlPost::setForm(const QList<FormPart>& parts)
{
    formParts = parts;
}

// Caps only the answer body; the headers stay capped at answerCap.
void vCurlPost::setAnswerCap(int bytes)
{
    bodyCap = bytes;
}

void vCurlPost::setFollowMovedWithGet(bool on)
{
    followMovedWithGet = on;
}

void vCurlPost::setOriginHeaders(const QList<QByteArray>& headers)
{
    originHeaderLines = headers;
}

int vCurlPost::answerTimeout()
{
    return answerTimeoutMs;
}

void vCurlPost::setAnswerTimeout(int milliseconds)
{
    answerTimeoutMs = milliseconds;
}

int vCurlPost::transferTimeout()
{
    return transferTimeoutMs;
}

void vCurlPost::setTransferTimeout(int milliseconds)
{
    transferTimeoutMs = milliseconds;
}

// The result is dropped; calling instance() only triggers the load, and start() asks again.
void vCurlPost::prepare()
{
    vCurlLibrary::instance();
}

// If libcurl is missing, fail() emits finished() before start() returns, so listeners must be
// connected first.
void vCurlPost::start()
{
    curl = vCurlLibrary::instance();
    if (!curl) {
        fail("E:" + tr("Cannot load libcurl: %1").arg(vCurlLibrary::loadError()));
        return;
    }
    vCurlMulti* multi = vCurlMulti::instance();
    // Every post hears every step and every done() of the shared multi. afterStep filters them by
    // running, and onDone by handle.
    connect(multi, &vCurlMulti::stepped, this, &vCurlPost::afterStep);
    connect(multi, &vCurlMulti::done, this, &vCurlPost::onDone);
    configure();
    send(url);
}

void vCurlPost::configure()
{
    // NOSIGNAL keeps libcurl from using signals for timeouts. errorBuffer is a member, so it
    // outlives the handle. Redirects are never followed by libcurl: followRedirect decides them.
    easy = curl->easyInit();
    curl->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl->easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);

    composeForm();
    curl->easySetopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSize);
    // Each callback gets this object as its data. That holds only because the destructor removes
    // the handle from the multi before the object goes.
    curl->easySetopt(easy, CURLOPT_READFUNCTION, &vCurlPost::onRead);
    curl->easySetopt(easy, CURLOPT_READDATA, this);
    curl->easySetopt(easy, CURLOPT_SEEKFUNCTION, &vCurlPost::onSeek);
    curl->easySetopt(easy, CURLOPT_SEEKDATA, this);
    curl->easySetopt(easy, CURLOPT_HEADERFUNCTION, &vCurlPost::onHeader);
    curl->easySetopt(easy, CURLOPT_HEADERDATA, this);
    curl->easySetopt(easy, CURLOPT_WRITEFUNCTION, &vCurlPost::onWrite);
    curl->easySetopt(easy, CURLOPT_WRITEDATA, this);
    // Progress must be on for the xferinfo callback to run, which is the only source of sent and
    // uploadTotal.
    curl->easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &vCurlPost::onProgress);
    curl->easySetopt(easy, CURLOPT_XFERINFODATA, this);

    // Aborts a transfer that moves less than 1 byte per second for the whole span, rounded up to
    // seconds. For example, 120000 ms gives 120 s and 1500 ms gives 2 s.
    curl->easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(transferTimeoutMs));
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_TIME, long((transferTimeoutMs + 999) / 1000));

    // An empty name keeps libcurl's default store; on Windows the system's own store is requested
    // instead.
    const QByteArray caFile = vTrustStore::caFile().toLocal8Bit();
    if (!caFile.isEmpty()) {
        // The named bundle instead of the system store, not beside it.
        curl->easySetopt(easy, CURLOPT_CAINFO, caFile.constData());
        curl->easySetopt(easy, CURLOPT_CAPATH, nullptr);
    } else {
#ifdef Q_OS_WIN
        curl->easySetopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    }
    // The proxy is chosen once, for the first URL, and redirected requests keep it.
    useSystemProxy(curl, easy, url);
}

// With no parts, form stays null and chooseMethod posts the plain body instead.
void vCurlPost::composeForm()
{
    if (formParts.isEmpty())
        return;
    form = curl->mimeInit(easy);
    for (const FormPart& part : qAsConst(formParts)) {
        curl_mimepart* added = curl->mimeAddpart(form);
        curl->mimeName(added, part.name.constData());
        if (!part.isFile) {
            curl->mimeData(added, part.value.constData(), size_t(part.value.size()));
            continue;
        }
        curl->mimeFilename(added, part.fileName.toUtf8().constData());
        curl->mimeType(added, part.contentType.constData());
        // Each file part gets its own reader, owned by partReaders, so no free callback is given.
        // The unique_ptr keeps each reader's address fixed while the vector grows. The size is
        // given up front, so libcurl can count the form's length.
        partReaders.push_back(std::unique_ptr<PartReader>(new PartReader{this, part.content}));
        curl->mimeDataCb(added, curl_off_t(part.content.size()), &vCurlPost::onPartRead, &vCurlPost::onPartSeek,
                         nullptr, partReaders.back().get());
    }
}

// The method, and the body that goes with it; a redirect that turned the
// request into a GET leaves the body out.
void vCurlPost::chooseMethod()
{
    // CUSTOMREQUEST is cleared, because otherwise a method such as "PUT" would still be sent on
    // the GET.
    if (getting) {
        curl->easySetopt(easy, CURLOPT_HTTPGET, 1L);
        curl->easySetopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        return;
    }
    // Without a form, the body is announced with its full size and then pulled through onRead.
    if (form) {
        curl->easySetopt(easy, CURLOPT_MIMEPOST, form);
    } else {
        curl->easySetopt(easy, CURLOPT_POST, 1L);
        curl->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize));
    }
    // Only a method other than POST is set by name; for example "PUT" keeps the POST body handling
    // but changes the verb.
    curl->easySetopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.constData());
}

// Builds a new list on each send. The plain header lines always go, and the origin lines only to
// the URL's own origin; both lose their body headers once the request is a GET. The old list is
// freed only after the handle points to the new one.
void vCurlPost::useHeaders(bool toOrigin)
{
    curl_slist* list = nullptr;
    for (const QByteArray& line : qAsConst(headerLines)) {
        if (!getting || !isBodyHeader(line))
            list = curl->slistAppend(list, line.constData());
    }
    for (const QByteArray& line : qAsConst(originHeaderLines)) {
        if (toOrigin && (!getting || !isBodyHeader(line)))
            list = curl->slistAppend(list, line.constData());
    }
    curl->easySetopt(easy, CURLOPT_HTTPHEADER, list);
    if (headerList)
        curl->slistFreeAll(headerList);
    headerList = list;
}

// Is 0 for a GET. For a form it is libcurl's own count, which stays 0 until libcurl has begun
// sending.
qint64 vCurlPost::bodyTotal() const
{
    if (getting)
        return 0;
    return form ? uploadTotal : bodySize;
}

// current is what finalUrl reports. User information and fragment never go into the request line.
void vCurlPost::send(const QUrl& target)
{
    current = target;
    const QByteArray address = target.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    curl->easySetopt(easy, CURLOPT_URL, address.constData());
    // Credentials go only where the user named them.
    const bool toOrigin = sameOrigin(target, url);
    const bool withCredentials = toOrigin && !url.userName().isEmpty();
    curl->easySetopt(easy, CURLOPT_USERNAME, withCredentials ? url.userName().toUtf8().constData() : nullptr);
    curl->easySetopt(easy, CURLOPT_PASSWORD, withCredentials ? url.password().toUtf8().constData() : nullptr);
    curl->easySetopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    chooseMethod();
    useHeaders(toOrigin);

    // Resets everything per request. The body is rewound, so a 307 or 308 repeat sends it from its
    // start, and a stopped deadline lets afterStep start a new one for this request. The redirects
    // counter is kept across requests.
    body.rewind();
    reply.clear();
    replyFields.clear();
    sent = 0;
    uploadTotal = 0;
    headerBytes = 0;
    answerBegun = false;
    ownFailure.clear();
    answerDeadline.stop();
    running = true;
    vCurlMulti::instance()->add(easy);
}

// A negative read aborts the transfer and leaves the body's own error text. onDone reports that
// text in place of libcurl's abort code. A read of 0 ends the body for libcurl.
size_t vCurlPost::readFrom(vUploadBody& source, char* to, size_t max)
{
    const qint64 got = source.read(to, qint64(max));
    if (got < 0) {
        ownFailure = source.errorText();
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

size_t vCurlPost::onRead(char* to, size_t size, size_t count, void* self)
{
    auto* post = static_cast<vCurlPost*>(self);
    return post->readFrom(post->body, to, size * count);
}

size_t vCurlPost::onPartRead(char* to, size_t size, size_t count, void* part)
{
    auto* reader = static_cast<PartReader*>(part);
    return reader->post->readFrom(reader->content, to, size * count);
}

// Only a rewind to the start is supported, by rewinding the body; any other seek is answered with
// CURL_SEEKFUNC_CANTSEEK.
int vCurlPost::onSeek(void* self, curl_off_t offset, int origin)
{
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    static_cast<vCurlPost*>(self)->body.rewind();
    return CURL_SEEKFUNC_OK;
}

int vCurlPost::onPartSeek(void* part, curl_off_t offset, int origin)
{
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    static_cast<PartReader*>(part)->content.rewind();
    return CURL_SEEKFUNC_OK;
}

// Counts the header bytes of every answer within one request, interim ones included. Past
// answerCap (64 KiB) the transfer is refused. The first header line also marks the answer as begun
// for afterStep.
size_t vCurlPost::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* post = static_cast<vCurlPost*>(self);
    post->answerBegun = true;
    post->headerBytes += qint64(size * count);
    if (post->headerBytes > answerCap)
        return post->refuseLongAnswer();
    post->keepHeader(data, size * count);
    return size * count;
}

// The fields of the last answer only: a status line starts another one
// (an interim answer, or the answer after a redirect).
void vCurlPost::keepHeader(const char* data, size_t length)
{
    // For example, "HTTP/1.1 100 Continue" clears the fields, and "Content-Type: text/html\r\n"
    // adds ("Content-Type", "text/html"). The blank line that ends the headers, and a line with a
    // leading colon, are skipped.
    const QByteArray line = QByteArray(data, int(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        replyFields.clear();
        return;
    }
    const int colon = line.indexOf(':');
    if (colon > 0)
        replyFields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

size_t vCurlPost::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* post = static_cast<vCurlPost*>(self);
    const qint64 length = qint64(size * count);
    // For example, with a cap of 65536, a reply of 65000 bytes and a chunk of 1000, the chunk is
    // refused.
    if (post->reply.size() + length > post->bodyCap)
        return post->refuseLongAnswer();
    post->reply.append(data, int(length));
    return size * count;
}

// Only the upload figures are kept, for afterStep to read once libcurl has returned. Returning 0
// lets the transfer go on.
int vCurlPost::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* post = static_cast<vCurlPost*>(self);
    post->sent = qint64(ulNow);
    post->uploadTotal = qint64(ulTotal);
    return 0;
}

// Whatever part of an overlong answer came is dropped, so that no part of
// it passes for the answer.
size_t vCurlPost::refuseLongAnswer()
{
    ownFailure = "E:" + tr("The server's answer is too long");
    reply.clear();
    // Taking 0 bytes, fewer than offered, makes libcurl abort with a write error. onDone then
    // reports ownFailure instead.
    return 0;
}

// Runs after every step of any transfer on the multi.
void vCurlPost::afterStep()
{
    if (!running)
        return;
    const qint64 total = bodyTotal();
    if (sent != reportedSent) {
        reportedSent = sent;
        // The total is raised to sent, so the bar never shows more than 100%. For a GET the total
        // is 0.
        emit uploadProgress(sent, qMax(total, sent));
    }
    // A form's size is known once libcurl has begun to send it.
    const bool sizeKnown = !form || getting || uploadTotal > 0;
    // The deadline starts once per request, either when the answer begins or when the whole known
    // body has gone; later steps do not restart it. For a plain 1000-byte body it starts when sent
    // reaches 1000. For a GET, with total 0, it starts at the first step.
    if ((answerBegun || (sizeKnown && sent >= total)) && !answerDeadline.isActive()) {
        vTiming::mark(answerBegun ? "answer begun" : "body sent");
        answerDeadline.start(answerTimeoutMs);
    }
}

// Ignores other posts' handles and a transfer already ended by the deadline.
void vCurlPost::onDone(CURL* handle, int result)
{
    if (handle != easy || !running)
        return;
    running = false;
    answerDeadline.stop();
    long code = 0;
    // The status is read even on failure, so statusCode() reports whatever answer came.
    curl->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    status = int(code);
    // Failures from the callbacks take precedence. For example, a body read error makes libcurl
    // return an abort code, but the body's error text is what gets reported.
    if (!ownFailure.isEmpty())
        fail(ownFailure);
    else if (result != CURLE_OK)
        fail(failureOf(result));
    else if (!followRedirect())
        finish();
}

// 307 and 308 repeat the request as it is. 301, 302 and 303 are followed only when asked, and then
// as a GET. After 5 redirects, or with no Location, an unparsable one, or one that is not http(s)
// with a host, the 3xx answer itself is finished as the result.
bool vCurlPost::followRedirect()
{
    const bool repeat = status == 307 || status == 308;
    const bool moved = followMovedWithGet && (status == 301 || status == 302 || status == 303);
    if ((!repeat && !moved) || redirects >= maxRedirects)
        return false;
    char* location = nullptr;
    curl->easyGetinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!location)
        return false;
    const QUrl next = QUrl::fromEncoded(location, QUrl::StrictMode);
    if (!next.isValid() || (next.scheme() != "http" && next.scheme() != "https") || next.host().isEmpty())
        return false;
    ++redirects;
    // GET is sticky: once a 303 has turned the request into a GET, a later 307 repeats the GET.
    getting = getting || moved;
    send(next);
    return true;
}

QString vCurlPost::failureOf(int result) const
{
    // errorBuffer holds libcurl's own detail for the last failure on this handle.
    const QString detail = QString::fromLocal8Bit(errorBuffer);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        return "E:" + tr("Server certificate not trusted: %1").arg(detail);
    if (result == CURLE_SSL_CACERT_BADFILE)
        return "E:" + tr("Cannot use the certificates in SSL_CERT_FILE: %1").arg(detail);
    if (isTlsFailure(result))
        return "E:" + tr("TLS failed: %1").arg(detail);
    // All other transfer problems get the "E:0 " prefix, the same as the answer deadline.
    return "E:0 " + transferProblem(result);
}

// libcurl's words for what went wrong, with the system's reason where a
// socket call failed: for a refused connection libcurl says no more than
// "Couldn't connect to server".
QString vCurlPost::transferProblem(int result) const
{
    // Uses libcurl's detail, or its generic text for the code when the buffer is empty.
    QString words = QString::fromLocal8Bit(errorBuffer).trimmed();
    if (words.isEmpty())
        words = QString::fromLocal8Bit(curl->easyStrerror(CURLcode(result)));
    long osError = 0;
    curl->easyGetinfo(easy, CURLINFO_OS_ERRNO, &osError);
    // For example, "Failed to connect to host port 443" gains " (Connection refused)". The reason
    // is not added again when the text already holds it.
    if (osError != 0) {
        const QString reason = qt_error_string(int(osError));
        if (!words.contains(reason))
            words += " (" + reason + ")";
    }
    return words;
}

// failure() is non-empty from here on, which is how readers tell a failure from an answer.
void vCurlPost::fail(const QString& text)
{
    failureText = text;
    finish();
}

void vCurlPost::finish()
{
    emit finished();
}

QString vCurlPost::failure() const
{
    return failureText;
}

int vCurlPost::statusCode() const
{
    return status;
}

QByteArray vCurlPost::replyBody() const
{
    return reply;
}

QList<QPair<QByteArray, QByteArray>> vCurlPost::replyHeaders() const
{
    return replyFields;
}

QUrl vCurlPost::finalUrl() const
{
    return current.adjusted(QUrl::RemoveUserInfo);
}
