#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class vBoundedFetch;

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
    static vExternal* instance(QWidget* mainWindow);

    // A client of its own, polling for news every pollInterval ms.
    explicit vExternal(QWidget* mainWindow, int pollInterval = newsInterval);

    // VSENDER_ACCOUNT_URL when it is an http:// or https:// URL ending in
    // "/", else "account/" on the image server.
    static QUrl baseUrl();

    // GET <base><endpoint>?i=<client id>[&<query>]; query values must
    // already be percent-encoded. Null when there is no window to answer.
    vBoundedFetch* request(const QString& endpoint, const QString& query);
    void login();
    void registerAccount();

public slots:
    void finished(vBoundedFetch* fetch);
    void timerShot();

private:
    // One answer of the service as its lines are carried out. Whatever its
    // lines have to tell goes into one message box, shown after the last
    // line, and it asks for a new passkey at most once.
    struct Answer
    {
        bool toLogin = false; // the answer to the login the user asked for last
        QStringList boxTexts;
        bool warning = false;
        bool passkeyAsked = false;
    };

    void carryOut(const QString& line, Answer& answer);
    void carryOutCode(const QString& code, Answer& answer);
    void acceptLogin(const QString& name);
    QString askPasskey(const QString& label);
    void showBox(const Answer& answer);

    QPointer<QWidget> mainWindow;
    QNetworkAccessManager* manager;
    QString enteredPasskey;
    // Only this answer may log the user in.
    QPointer<vBoundedFetch> loginAnswer;
    // The one pending news poll.
    QTimer newsPoll;
};
