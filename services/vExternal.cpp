#include "vExternal.h"

#include "vImageServer.h"
#include "vNetworkAccessManager.h"
#include "vSender.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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

vExternal* vExternal::instance(vSender* mainWindow)
{
    static vExternal* const client = new vExternal(mainWindow);
    // A window that is gone is replaced by the caller's, so no answer ever
    // reaches a deleted window.
    if (!client->mainWindow)
        client->mainWindow = mainWindow;
    return client;
}

vExternal::vExternal(vSender* mainWindow, int pollInterval)
    : mainWindow(mainWindow)
    , manager(new vNetworkAccessManager(this))
    , pollInterval(pollInterval)
{
    connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(finished(QNetworkReply*)));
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
        static bool warned = false;
        if (!warned)
            qWarning("%s is not an http:// or https:// URL ending in \"/\"; using the image server's account service",
                     baseVariable);
        warned = true;
    }
    return vImageServer::requestUrl("account/");
}

void vExternal::request(const QString& endpoint, const QString& query)
{
    if (!mainWindow)
        return;
    QString url = baseUrl().toString(QUrl::FullyEncoded) + endpoint + "?i=" + queryValue(mainWindow->getClientId());
    if (!query.isEmpty())
        url += "&" + query;
    manager->get(QNetworkRequest(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode)));
}

void vExternal::login()
{
    enteredPasskey = askPasskey(tr("Enter your passkey"));
    if (!enteredPasskey.isEmpty())
        request("auth.php", "v=" + queryValue(enteredPasskey));
}

void vExternal::registerAccount()
{
    request("register.php", QString());
}

void vExternal::timerShot()
{
    request("new.php", QString());
}

void vExternal::finished(QNetworkReply* reply)
{
    // Lines are carried out one by one: a dialog that a line opens runs
    // before the next line is read.
    while (reply->bytesAvailable() > 0)
        carryOut(QString::fromUtf8(reply->readLine()).remove('\n'));
    reply->deleteLater();
}

void vExternal::carryOut(const QString& line)
{
    if (!mainWindow)
        return;
    if (line.startsWith("I:")) {
        carryOutCode(line.section(':', 1, 1));
    } else if (line.startsWith("M:")) {
        showBox(QMessageBox::Warning, shownText(line.mid(2)));
    } else if (line.startsWith("N:")) {
        const QString news = line.mid(2).replace('|', '\n');
        if (news != "0")
            mainWindow->showInformation(shownText(news));
        QTimer::singleShot(pollInterval, this, SLOT(timerShot()));
    } else if (line.startsWith("U:")) {
        acceptLogin(line.mid(2));
    }
}

void vExternal::carryOutCode(const QString& code)
{
    if (code == "1") {
        const QString passkey = askPasskey(
            tr("Enter your new passkey and remember. Length of this is from 5 to 32 symbols."));
        request("set.php", "t=1&v=" + queryValue(passkey));
    } else if (code == "2") {
        showBox(QMessageBox::Information, tr("You're already registered"));
    } else if (code == "3") {
        showBox(QMessageBox::Warning, tr("Incorrect passkey"));
    }
}

void vExternal::acceptLogin(const QString& name)
{
    // The tray tooltip that setUserName refreshes looks at the passkey.
    mainWindow->setPasskey(enteredPasskey);
    mainWindow->setUserName(name);
    mainWindow->showInformation(tr("You're logged in as %1").arg(name));
}

QString vExternal::askPasskey(const QString& label)
{
    return QInputDialog::getText(mainWindow, tr("Passkey"), label, QLineEdit::Password, QString());
}

// Texts come from the service: shown as they are, never as markup.
void vExternal::showBox(int icon, const QString& text)
{
    QMessageBox box(QMessageBox::Icon(icon), QString(), text, QMessageBox::Ok, mainWindow);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
