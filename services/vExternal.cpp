/*
 * Acts as the process-wide client of the account service. request builds a GET carrying the client
 * id, wraps it in a bounded fetch and routes its end to finished. finished passes each body line
 * to carryOut, which gathers message-box texts into an Answer, shows news as notices, asks for
 * passkeys and, only for the latest login, updates vAccount. showBox then shows the gathered texts
 * once. Construction sends a news poll and a hello request at once.
 */
#include "vExternal.h"

#include "vAccount.h"
#include "vBoundedFetch.h"
#include "vImageServer.h"
#include "vNetworkAccessManager.h"
#include "vNotices.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QNetworkAccessManager>

namespace {

const char* const baseVariable = "VSENDER_ACCOUNT_URL";
// Longer texts from the service are cut: laying out a megabyte of text in a
// balloon or a message box freezes the program for seconds.
const int longestShownText = 2000;

QString shownText(const QString& text)
{
    return text.size() <= longestShownText ? text : text.left(longestShownText) + QChar(0x2026);
}

QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isServiceBase(const QUrl& url)
{
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") && !url.host().isEmpty()
           && url.path().endsWith('/') && !url.hasQuery() && !url.hasFragment();
}

} // namespace

vExternal* vExternal::instance(QWidget* mainWindow)
{
    // Only the first call's window builds the client. A later caller's window is used only once
    // the stored pointer has become null.
    static vExternal* const client = new vExternal(mainWindow);
    // A window that is gone is replaced by the caller's, so no answer ever
    // reaches a deleted window.
    if (!client->mainWindow)
        client->mainWindow = mainWindow;
    return client;
}

vExternal::vExternal(QWidget* mainWindow, int pollInterval)
    : mainWindow(mainWindow)
    , manager(new vNetworkAccessManager(this))
{
    newsPoll.setSingleShot(true);
    newsPoll.setInterval(pollInterval);
    connect(&newsPoll, SIGNAL(timeout()), this, SLOT(timerShot()));
    // The first news poll goes out at once; each later one waits until an N: line starts the
    // timer.
    timerShot();
    request("hello.php", QString());
}

QUrl vExternal::baseUrl()
{
    const QString configured = QString::fromLocal8Bit(qgetenv(baseVariable));
    if (!configured.isEmpty()) {
        const QUrl url(configured, QUrl::StrictMode);
        if (isServiceBase(url))
            return url;
        // Printed once per process, although the variable is read again on every request.
        static bool warned = false;
        if (!warned)
            qWarning("%s is not an http:// or https:// URL ending in \"/\"; using the image server's account service",
                     baseVariable);
        warned = true;
    }
    return vImageServer::requestUrl("account/");
}

vBoundedFetch* vExternal::request(const QString& endpoint, const QString& query)
{
    if (!mainWindow)
        return nullptr;
    // The base is taken fully encoded and the rest is appended as text, so endpoint and query must
    // already be encoded; fromEncoded in StrictMode then parses the whole URL.
    QString url = baseUrl().toString(QUrl::FullyEncoded) + endpoint + "?i=" + queryValue(vAccount::instance()->clientId());
    if (!query.isEmpty())
        url += "&" + query;
    vBoundedFetch* fetch = vBoundedFetch::get(manager, QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode),
                                              vBoundedFetch::Answer, vBoundedFetch::KeepRedirects, this);
    connect(fetch, &vBoundedFetch::finished, this, [this, fetch] { finished(fetch); });
    return fetch;
}

void vExternal::login()
{
    // An answer to an earlier login no longer counts: its passkey is gone.
    loginAnswer = nullptr;
    enteredPasskey = askPasskey(tr("Enter your passkey"));
    // A cancelled or empty dialog sends nothing and leaves loginAnswer null, so no U: line can log
    // in.
    if (!enteredPasskey.isEmpty())
        loginAnswer = request("auth.php", "v=" + queryValue(enteredPasskey));
}

void vExternal::registerAccount()
{
    request("register.php", QString());
}

void vExternal::timerShot()
{
    request("new.php", QString());
}

void vExternal::finished(vBoundedFetch* fetch)
{
    fetch->deleteLater();
    Answer answer;
    // Only pointers are compared. An answer to an older login fails this test because login reset
    // loginAnswer before asking.
    answer.toLogin = fetch == loginAnswer;
    if (answer.toLogin)
        loginAnswer = nullptr;
    // Lines are carried out one by one: a dialog that a line opens runs
    // before the next line is read.
    const QList<QByteArray> lines = fetch->body().split('\n');
    for (const QByteArray& line : lines)
        carryOut(QString::fromUtf8(line), answer);
    showBox(answer);
}

void vExternal::carryOut(const QString& line, Answer& answer)
{
    if (!mainWindow)
        return;
    if (line.startsWith("I:")) {
        // Only the text between the first and second colon is the code: "I:3:x" yields "3".
        carryOutCode(line.section(':', 1, 1), answer);
    } else if (line.startsWith("M:")) {
        answer.boxTexts << line.mid(2);
        answer.warning = true;
    } else if (line.startsWith("N:")) {
        // A '|' stands for a line break. A news text of just "0" shows nothing but still rearms
        // the poll.
        const QString news = line.mid(2).replace('|', '\n');
        if (news != "0")
            vNotices::inform(shownText(news));
        // Several N: lines or answers keep a single pending poll, since the timer is started only
        // when idle.
        if (!newsPoll.isActive())
            newsPoll.start();
    } else if (line.startsWith("U:") && answer.toLogin) {
        acceptLogin(line.mid(2));
    }
}

void vExternal::carryOutCode(const QString& code, Answer& answer)
{
    // Code 1 asks once per answer for a new passkey and sends it to set.php; a repeated 1 in the
    // same answer is ignored.
    if (code == "1" && !answer.passkeyAsked) {
        answer.passkeyAsked = true;
        const QString passkey = askPasskey(
            tr("Enter your new passkey and remember. Length of this is from 5 to 32 symbols."));
        request("set.php", "t=1&v=" + queryValue(passkey));
    } else if (code == "2") {
        answer.boxTexts << tr("You're already registered");
    } else if (code == "3") {
        answer.boxTexts << tr("Incorrect passkey");
        answer.warning = true;
    }
}

void vExternal::acceptLogin(const QString& name)
{
    // The tray tooltip that the name refreshes looks at the passkey.
    vAccount::instance()->setPasskey(enteredPasskey);
    vAccount::instance()->setUserName(name);
    vNotices::inform(tr("You're logged in as %1").arg(name));
}

QString vExternal::askPasskey(const QString& label)
{
    return QInputDialog::getText(mainWindow, tr("Passkey"), label, QLineEdit::Password, QString());
}

// Texts come from the service: shown as they are, never as markup.
void vExternal::showBox(const Answer& answer)
{
    if (answer.boxTexts.isEmpty() || !mainWindow)
        return;
    // All texts join into one box, cut to 2000 characters, and the box is a warning if any line
    // asked for one.
    QMessageBox box(answer.warning ? QMessageBox::Warning : QMessageBox::Information, QString(),
                    shownText(answer.boxTexts.join('\n')), QMessageBox::Ok, mainWindow);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
