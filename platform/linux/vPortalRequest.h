#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class QDBusPendingCallWatcher;
class QTimer;

// One call to a desktop portal whose answer comes later, as the Response
// signal of a Request object. The signal is listened for on the path the
// portal will use before the call goes out, so no answer is lost. Ends with
// exactly one of answered or failed, then deletes itself.
class vPortalRequest : public QObject
{
    Q_OBJECT

public:
    static const char* const service;
    static const char* const path;

    vPortalRequest(const QDBusConnection& bus, int timeoutMs, QObject* parent);

    // A token for an object path element, unique within the process.
    static QString newToken();

    // Calls the method on the portal with these arguments followed by the
    // options, to which the request's handle_token is added.
    void call(const QString& interface, const QString& method, const QVariantList& arguments,
              QVariantMap options = QVariantMap());

signals:
    void answered(uint code, const QVariantMap& results);
    // No portal took the call, it refused it, did not answer in time or left
    // the bus before answering.
    void failed(const QString& reason);

private slots:
    void respond(uint code, const QVariantMap& results);

private:
    void listenOn(const QString& handle);
    void callReturned(QDBusPendingCallWatcher* call);
    void finish();
    void fail(const QString& reason);

    QDBusConnection bus;
    QString handle;
    QTimer* deadline = nullptr;
    bool done = false;
};
