#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class vSender;

// The client of the account service: registration, login with a passkey and
// the news poll. It answers plain-text lines ("I:", "M:", "N:", "U:"); the
// account state it changes lives in the main window.
class vExternal : public QObject
{
    Q_OBJECT

public:
    // Time between two news polls.
    static const int newsInterval = 300000;

    // The one client of the process, made (and its first requests sent) on
    // the first call.
    static vExternal* instance(vSender* mainWindow);

    // A client of its own, polling for news every pollInterval ms.
    explicit vExternal(vSender* mainWindow, int pollInterval = newsInterval);

    // VSENDER_ACCOUNT_URL when it is an http:// or https:// URL ending in
    // "/", else "account/" on the image server.
    static QUrl baseUrl();

    // GET <base><endpoint>?i=<client id>[&<query>]; query values must
    // already be percent-encoded.
    void request(const QString& endpoint, const QString& query);
    void login();
    void registerAccount();

public slots:
    void finished(QNetworkReply* reply);
    void timerShot();

private:
    void carryOut(const QString& line);
    void carryOutCode(const QString& code);
    void acceptLogin(const QString& name);
    QString askPasskey(const QString& label);
    void showBox(int icon, const QString& text);

    QPointer<vSender> mainWindow;
    QNetworkAccessManager* manager;
    QString enteredPasskey;
    int pollInterval;
};
