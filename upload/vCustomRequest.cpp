/*
 * Carries out one upload for an imported custom uploader. First the questions in its templates are
 * answered. Then the URL, query parameters, headers and body or form are evaluated into a Prepared
 * and handed to a vCurlPost. The answer is read on a worker thread by a copy of the expression
 * evaluator under a deadline, and the Outcome is stored and announced by finished(). Every
 * evaluated value that could carry a key is remembered, so it can be masked out of error texts.
 */
#include "vCustomRequest.h"

#include "vCurlPost.h"
#include "vUploaderQuestions.h"

#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Shared by every request and changed through setReadingTimeout. It is read when a request starts
// reading its answer.
int readingTimeoutMs = 10000;

// The part of an answer an error text shows.
const int shownAnswerLength = 200;
// The longest link taken.
const int maxLinkLength = 8192;
// Shorter values are not taken for keys: masking them would garble texts.
const int minSecretLength = 4;

bool startsAsLink(const QString& text)
{
    return text.startsWith("http://", Qt::CaseInsensitive) || text.startsWith("https://", Qt::CaseInsensitive);
}

// A link goes onto the clipboard, into last.txt and into balloons: an
// http:// or https:// URL with a host, and nothing in it that would end it or
// disguise it (blanks, quotes, angle brackets, control or format characters).
bool isUsableLink(const QString& text)
{
    if (!startsAsLink(text) || text.size() > maxLinkLength)
        return false;
    for (const uint c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (QChar::isSpace(c) || c == '<' || c == '>' || c == '"' || category == QChar::Other_Control
            || category == QChar::Other_Format)
            return false;
    }
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

QString usableOrNothing(const QString& text)
{
    // Surrounding blanks are trimmed. An unusable optional link becomes empty instead of an error.
    const QString link = text.trimmed();
    return isUsableLink(link) ? link : QString();
}

// Plain text for a status and a balloon: lines kept, other control
// characters made blanks.
QString plainText(const QString& text)
{
    // CRLF becomes LF first, so no blank is left before each line break. For example, "a\r\nb\tc"
    // becomes "a\nb c".
    QString plain = text;
    plain.replace("\r\n", "\n");
    for (QChar& c : plain) {
        if (c != '\n' && (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format))
            c = ' ';
    }
    return plain;
}

QByteArray percentEncodedPairs(const QList<QPair<QString, QString>>& pairs)
{
    QByteArrayList encoded;
    // Both name and value are percent-encoded, so ("a b", "x&y") gives "a%20b=x%26y"; pairs are
    // joined with "&".
    for (const auto& pair : pairs)
        encoded << QUrl::toPercentEncoding(pair.first) + "=" + QUrl::toPercentEncoding(pair.second);
    return encoded.join('&');
}

// What the answer says, read on a worker thread.
vCustomRequest::Outcome readOutcome(vUploaderExpressions expressions, const vCustomUploader& uploader, int status,
                                    const QStringList& secrets)
{
    vCustomRequest::Outcome outcome;
    const QString answer = expressions.responseText();
    // On 2xx the link is the URL template's result, or the whole answer trimmed when the template
    // is empty. An answer with no usable link fails, and up to 200 characters of it are shown,
    // masked and flattened.
    if (status >= 200 && status <= 299) {
        const QString link = uploader.url.isEmpty() ? answer.trimmed() : expressions.evaluate(uploader.url).trimmed();
        if (isUsableLink(link)) {
            outcome.link = link;
            outcome.thumbnailLink = usableOrNothing(expressions.evaluate(uploader.thumbnailUrl));
            outcome.deletionLink = usableOrNothing(expressions.evaluate(uploader.deletionUrl));
        } else {
            outcome.error = "E:" + vCustomRequest::tr("The answer holds no link: %1")
                                       .arg(plainText(vCustomRequest::masked(answer, secrets).left(shownAnswerLength)));
        }
    } else if (status >= 400) {
        // On 4xx and 5xx the uploader's error message is used, or "HTTP 404" and the like when it
        // evaluates to nothing.
        const QString message = expressions.evaluate(uploader.errorMessage).trimmed();
        outcome.error = "E:" + (message.isEmpty()
                                    ? QString("HTTP %1").arg(status)
                                    : plainText(vCustomRequest::masked(message, secrets).left(shownAnswerLength)));
    } else {
        // Any other status, such as a 302 left after the redirect rules, is an error by its number
        // alone.
        outcome.error = QString("E:HTTP %1").arg(status);
    }
    // A timed-out reading replaces all that was read, the links included.
    if (expressions.timedOut()) {
        outcome = vCustomRequest::Outcome();
        outcome.error = "E:" + vCustomRequest::tr("Reading the answer took longer than %1 seconds")
                                   .arg(vCustomRequest::readingTimeout() / 1000.0);
    }
    return outcome;
}

} // namespace

// headers go wherever the request is redirected; uploaderHeaders go only to the request URL's
// origin.
struct vCustomRequest::Prepared
{
    QUrl url;
    QList<QByteArray> headers;
    QList<QByteArray> uploaderHeaders;
    vUploadBody body;
    QList<vCurlPost::FormPart> form;
};

vCustomRequest::vCustomRequest(const vCustomUploader& uploader, const vUploadItem& item,
                               vUploaderQuestions* questions, QObject* parent)
    : QObject(parent)
    , uploader(uploader)
    , item(item)
    , questions(questions)
{
    expressions.setSyntax(uploader.syntax);
    expressions.setRegexList(uploader.regexList);
    expressions.setFileName(item.fileName());
}

int vCustomRequest::readingTimeout()
{
    return readingTimeoutMs;
}

void vCustomRequest::setReadingTimeout(int milliseconds)
{
    readingTimeoutMs = milliseconds;
}

// Longest secrets go first, so one that contains another is masked whole. For example, with "abcd"
// and "abcdef", "xabcdefx" becomes "x***x", not "x***efx".
QString vCustomRequest::masked(const QString& text, const QStringList& secrets)
{
    QStringList longestFirst = secrets;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString result = text;
    for (const QString& secret : qAsConst(longestFirst))
        result.replace(secret, "***");
    return result;
}

void vCustomRequest::keepSecret(const QString& value)
{
    // A value such as "Bearer abc" is shown neither whole nor by its token.
    const QString trimmed = value.trimmed();
    // The percent-encoded form also covers values that appear encoded in the query string. A value
    // with no blank gives an empty second entry, which fails the length check. Duplicates are kept
    // once.
    for (const QString& secret : {trimmed, trimmed.section(' ', 1).trimmed(),
                                  QString::fromLatin1(QUrl::toPercentEncoding(trimmed))}) {
        if (secret.size() >= minSecretLength && !secrets.contains(secret))
            secrets.append(secret);
    }
}

QList<const vUploaderTemplate*> vCustomRequest::allTexts() const
{
    // The order is the order in which questions are asked, starting with the request URL. The
    // pointers point into this request's copy of the uploader.
    QList<const vUploaderTemplate*> texts = {&uploader.requestUrl, &uploader.url, &uploader.thumbnailUrl,
                                             &uploader.deletionUrl, &uploader.errorMessage};
    for (const QList<vCustomUploader::Field>* fields : {&uploader.parameters, &uploader.headers, &uploader.arguments}) {
        for (const vCustomUploader::Field& field : *fields)
            texts.append(&field.value);
    }
    return texts;
}

// Asks one question at a time: an answer may be part of the next question.
bool vCustomRequest::askQuestions()
{
    // After each answer every text is scanned again from the start, because an answer may make new
    // questions appear. This returns false as soon as one question is cancelled.
    for (;;) {
        QList<vUploaderExpressions::Question> open;
        for (const vUploaderTemplate* text : allTexts()) {
            open = expressions.questions(*text);
            if (!open.isEmpty())
                break;
        }
        if (open.isEmpty())
            return true;
        if (!ask(open.first()))
            return false;
    }
}

bool vCustomRequest::ask(const vUploaderExpressions::Question& question)
{
    QString answer;
    // A "select" takes its first argument as the default. Other questions take argument 0 as the
    // prompt and argument 1 as the default. With no questions object, the default is used without
    // asking.
    if (question.name == "select") {
        answer = question.arguments.value(0);
        if (questions && !questions->choose(uploader.name, question.arguments, &answer))
            return false;
    } else {
        answer = question.arguments.value(1);
        if (questions && !questions->ask(uploader.name, question.arguments.value(0), answer, &answer))
            return false;
    }
    expressions.setAnswerTo(question, answer);
    return true;
}

void vCustomRequest::start()
{
    // A cancelled question finishes the request before it is sent, and finished() is emitted from
    // within start().
    if (!askQuestions()) {
        Outcome cancelled;
        cancelled.cancelled = true;
        finish(cancelled);
        return;
    }
    Prepared prepared;
    // A failed prepare() has already reported the failure through fail().
    if (!prepare(&prepared))
        return;
    post = new vCurlPost(prepared.url, prepared.headers, prepared.body, this);
    post->setMethod(uploader.method);
    if (!prepared.form.isEmpty())
        post->setForm(prepared.form);
    post->setAnswerCap(answerCap);
    // Custom uploaders always follow 301, 302 and 303, as GET.
    post->setFollowMovedWithGet(true);
    post->setOriginHeaders(prepared.uploaderHeaders);
    connect(post, &vCurlPost::uploadProgress, this, &vCustomRequest::uploadProgress);
    connect(post, &vCurlPost::finished, this, &vCustomRequest::readAnswer);
    post->start();
}

bool vCustomRequest::prepare(Prepared* prepared)
{
    QList<QPair<QString, QString>> parameters;
    for (const vCustomUploader::Field& field : qAsConst(uploader.parameters)) {
        parameters.append({field.name, expressions.evaluate(field.value)});
        // Values are kept as secrets as soon as they are evaluated, so even an early failure is
        // masked.
        keepSecret(parameters.last().second);
    }
    QUrl url(expressions.evaluate(uploader.requestUrl), QUrl::TolerantMode);
    keepSecret(url.password());
    url = url.adjusted(QUrl::RemoveFragment);
    if (!parameters.isEmpty())
        url = QUrl::fromEncoded(url.toEncoded() + (url.hasQuery() ? "&" : "?") + percentEncodedPairs(parameters),
                                QUrl::TolerantMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
        fail("E:" + tr("The uploader's RequestURL is not a usable http:// or https:// address"));
        return false;
    }
    prepared->url = url;

    QList<QPair<QString, QString>> arguments;
    for (const vCustomUploader::Field& field : qAsConst(uploader.arguments)) {
        arguments.append({field.name, expressions.evaluate(field.value)});
        keepSecret(arguments.last().second);
    }
    QStringList overridden;
    for (const vCustomUploader::Field& field : qAsConst(uploader.headers)) {
        const QString value = expressions.evaluate(field.value);
        keepSecret(value);
        const QString problem = vCustomUploader::headerValueProblem(field.name, value);
        if (!problem.isEmpty()) {
            fail("E:" + problem);
            return false;
        }
        prepared->uploaderHeaders.append(field.name.toLatin1() + ": " + value.toUtf8());
        // Names are kept lowercase, so an uploader's "user-agent" suppresses the default
        // User-Agent.
        overridden.append(field.name.toLower());
    }
    const auto addDefault = [&](const QString& name, const QByteArray& value) {
        if (!value.isEmpty() && !overridden.contains(name.toLower()))
            prepared->headers.append(name.toLatin1() + ": " + value);
    };
    addDefault("User-Agent", "vSender/" + QCoreApplication::applicationVersion().toLatin1());

    // Reading the uploader refused every body that carries no file.
    if (uploader.body == vCustomUploader::Binary) {
        // Raw content with the item's type, unless the uploader names its own Content-Type.
        addDefault("Content-Type", item.mimeType());
        prepared->body = item.content();
        return true;
    }
    // The form lists the arguments as plain fields, then the file as the last part.
    for (const auto& argument : qAsConst(arguments)) {
        vCurlPost::FormPart field;
        field.name = argument.first.toUtf8();
        field.value = argument.second.toUtf8();
        prepared->form.append(field);
    }
    vCurlPost::FormPart file;
    file.name = uploader.fileFormName.toUtf8();
    file.isFile = true;
    file.fileName = item.fileName();
    file.contentType = item.mimeType();
    file.content = item.content();
    prepared->form.append(file);
    return true;
}

void vCustomRequest::readAnswer()
{
    const QString failure = post->failure();
    if (!failure.isEmpty()) {
        // Transfer failures can echo the URL or headers, so they are masked too.
        fail(masked(failure, secrets));
        return;
    }
    // The answer goes into a copy of the evaluator, which the worker thread receives, together
    // with copies of the uploader, the status and the secrets.
    vUploaderExpressions reader = expressions;
    reader.setAnswer({post->replyBody(), post->finalUrl().toString(), post->replyHeaders()});
    reader.setDeadline(QDeadlineTimer(readingTimeoutMs));
    const int status = post->statusCode();
    auto* reading = new QFutureWatcher<Outcome>(this);
    // The watcher lives on this thread, so finish runs here and not on the worker.
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading] {
        reading->deleteLater();
        finish(reading->result());
    });
    reading->setFuture(QtConcurrent::run(readOutcome, reader, uploader, status, secrets));
}

void vCustomRequest::fail(const QString& text)
{
    Outcome failed;
    failed.error = text;
    finish(failed);
}

void vCustomRequest::finish(const Outcome& outcome)
{
    // The result is stored before the signal, so outcome() is already valid in connected slots.
    result = outcome;
    emit finished();
}
