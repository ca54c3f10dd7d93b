#include "vCurlPost.h"

#include "vCurlLibrary.h"
#include "vCurlMulti.h"
#include "vTiming.h"
#include "vTrustStore.h"

#include <QNetworkProxyFactory>

#include <cstdio>

namespace {

int answerTimeoutMs = 120000;
int transferTimeoutMs = 120000;

// libcurl takes this much of the body per read; large pieces keep the
// number of steps on the event loop small for large files.
const long uploadBufferSize = 512 * 1024;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// libcurl reads the proxy variables itself. Where none is set, the
// system's proxy as Qt sees it (the Windows settings, say) is handed over.
void useSystemProxy(const vCurlLibrary* curl, CURL* easy, const QUrl& url)
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    if (proxies.isEmpty())
        return;
    const QNetworkProxy& proxy = proxies.first();
    QByteArray scheme;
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

vCurlPost::vCurlPost(const QUrl& url, const QList<QByteArray>& headers, const vUploadBody& body, QObject* parent)
    : QObject(parent)
    , headerLines(headers)
    , url(url)
    , body(body)
    , bodySize(body.size())
{
    // No "100-continue" round trip before the body.
    headerLines.append("Expect:");
    answerDeadline.setSingleShot(true);
    connect(&answerDeadline, &QTimer::timeout, this, [this] {
        vCurlMulti::instance()->remove(easy);
        running = false;
        fail("E:0");
    });
}

vCurlPost::~vCurlPost()
{
    if (running)
        vCurlMulti::instance()->remove(easy);
    if (easy)
        curl->easyCleanup(easy);
    if (headerList)
        curl->slistFreeAll(headerList);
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

void vCurlPost::prepare()
{
    vCurlLibrary::instance();
}

void vCurlPost::start()
{
    curl = vCurlLibrary::instance();
    if (!curl) {
        fail("E:" + tr("Cannot load libcurl: %1").arg(vCurlLibrary::loadError()));
        return;
    }
    vCurlMulti* multi = vCurlMulti::instance();
    connect(multi, &vCurlMulti::stepped, this, &vCurlPost::afterStep);
    connect(multi, &vCurlMulti::done, this, &vCurlPost::onDone);
    configure();
    send(url);
}

void vCurlPost::configure()
{
    for (const QByteArray& line : headerLines)
        headerList = curl->slistAppend(headerList, line.constData());
    easy = curl->easyInit();
    curl->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl->easySetopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl->easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);

    curl->easySetopt(easy, CURLOPT_POST, 1L);
    curl->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize));
    curl->easySetopt(easy, CURLOPT_HTTPHEADER, headerList);
    curl->easySetopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSize);
    curl->easySetopt(easy, CURLOPT_READFUNCTION, &vCurlPost::onRead);
    curl->easySetopt(easy, CURLOPT_READDATA, this);
    curl->easySetopt(easy, CURLOPT_SEEKFUNCTION, &vCurlPost::onSeek);
    curl->easySetopt(easy, CURLOPT_SEEKDATA, this);
    curl->easySetopt(easy, CURLOPT_HEADERFUNCTION, &vCurlPost::onHeader);
    curl->easySetopt(easy, CURLOPT_HEADERDATA, this);
    curl->easySetopt(easy, CURLOPT_WRITEFUNCTION, &vCurlPost::onWrite);
    curl->easySetopt(easy, CURLOPT_WRITEDATA, this);
    curl->easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl->easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &vCurlPost::onProgress);
    curl->easySetopt(easy, CURLOPT_XFERINFODATA, this);

    curl->easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(transferTimeoutMs));
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easySetopt(easy, CURLOPT_LOW_SPEED_TIME, long((transferTimeoutMs + 999) / 1000));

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
    useSystemProxy(curl, easy, url);
}

void vCurlPost::send(const QUrl& target)
{
    const QByteArray address = target.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    curl->easySetopt(easy, CURLOPT_URL, address.constData());
    // Credentials go only where the user named them.
    const bool withCredentials = sameOrigin(target, url) && !url.userName().isEmpty();
    curl->easySetopt(easy, CURLOPT_USERNAME, withCredentials ? url.userName().toUtf8().constData() : nullptr);
    curl->easySetopt(easy, CURLOPT_PASSWORD, withCredentials ? url.password().toUtf8().constData() : nullptr);
    curl->easySetopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));

    body.rewind();
    reply.clear();
    sent = 0;
    headerBytes = 0;
    answerBegun = false;
    ownFailure.clear();
    answerDeadline.stop();
    running = true;
    vCurlMulti::instance()->add(easy);
}

size_t vCurlPost::onRead(char* to, size_t size, size_t count, void* self)
{
    auto* post = static_cast<vCurlPost*>(self);
    const qint64 got = post->body.read(to, qint64(size * count));
    if (got < 0) {
        post->ownFailure = post->body.errorText();
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

int vCurlPost::onSeek(void* self, curl_off_t offset, int origin)
{
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    static_cast<vCurlPost*>(self)->body.rewind();
    return CURL_SEEKFUNC_OK;
}

size_t vCurlPost::onHeader(char* data, size_t size, size_t count, void* self)
{
    Q_UNUSED(data);
    auto* post = static_cast<vCurlPost*>(self);
    post->answerBegun = true;
    post->headerBytes += qint64(size * count);
    if (post->headerBytes > answerCap)
        return post->refuseLongAnswer();
    return size * count;
}

size_t vCurlPost::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* post = static_cast<vCurlPost*>(self);
    const qint64 length = qint64(size * count);
    if (post->reply.size() + length > answerCap)
        return post->refuseLongAnswer();
    post->reply.append(data, int(length));
    return size * count;
}

int vCurlPost::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow)
{
    static_cast<vCurlPost*>(self)->sent = qint64(ulNow);
    return 0;
}

// Whatever part of an overlong answer came is dropped, so that no part of
// it passes for the answer.
size_t vCurlPost::refuseLongAnswer()
{
    ownFailure = "E:" + tr("The server's answer is too long");
    reply.clear();
    return 0;
}

void vCurlPost::afterStep()
{
    if (!running)
        return;
    if (sent != reportedSent) {
        reportedSent = sent;
        emit uploadProgress(sent, bodySize);
    }
    if ((answerBegun || sent >= bodySize) && !answerDeadline.isActive()) {
        vTiming::mark(answerBegun ? "answer begun" : "body sent");
        answerDeadline.start(answerTimeoutMs);
    }
}

void vCurlPost::onDone(CURL* handle, int result)
{
    if (handle != easy || !running)
        return;
    running = false;
    answerDeadline.stop();
    long code = 0;
    curl->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    status = int(code);
    if (!ownFailure.isEmpty())
        fail(ownFailure);
    else if (result != CURLE_OK)
        fail(failureOf(result));
    else if (!followRedirect())
        finish();
}

bool vCurlPost::followRedirect()
{
    if ((status != 307 && status != 308) || redirects >= maxRedirects)
        return false;
    char* location = nullptr;
    curl->easyGetinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!location)
        return false;
    const QUrl next = QUrl::fromEncoded(location, QUrl::StrictMode);
    if (!next.isValid() || (next.scheme() != "http" && next.scheme() != "https") || next.host().isEmpty())
        return false;
    ++redirects;
    send(next);
    return true;
}

QString vCurlPost::failureOf(int result) const
{
    const QString detail = QString::fromLocal8Bit(errorBuffer);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        return "E:" + tr("Server certificate not trusted: %1").arg(detail);
    if (result == CURLE_SSL_CACERT_BADFILE)
        return "E:" + tr("Cannot use the certificates in SSL_CERT_FILE: %1").arg(detail);
    if (isTlsFailure(result))
        return "E:" + tr("TLS failed: %1").arg(detail);
    return "E:0";
}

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
