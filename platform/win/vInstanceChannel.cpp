#include "vInstanceChannel.h"

#include "vLogonName.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <windows.h>

namespace {

// A named pipe per logon name, which the local server opens to that user
// only. Pipe names are shared by all sessions, so the session goes in too.
QString sessionTag()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    QString tag = QString::number(session) + "-";
    for (const QChar c : vLogonName::current())
        tag += c.isLetterOrNumber() ? c : QChar('_');
    return tag;
}

} // namespace

QString vInstanceChannel::serverName()
{
    return "vSender-" + sessionTag();
}

QString vInstanceChannel::lockPath()
{
    // The temporary folder lies in the user's own profile.
    return QDir::tempPath() + "/vSender-" + sessionTag() + ".lock";
}

// A named pipe whose access list admits only the current user.
struct vInstanceChannel::Private
{
    QLocalServer server;
};

vInstanceChannel::vInstanceChannel(QObject* parent)
    : QObject(parent)
    , d(new Private)
{
    connect(&d->server, &QLocalServer::newConnection, this, &vInstanceChannel::acceptPending);
}

vInstanceChannel::~vInstanceChannel()
{
    delete d;
}

bool vInstanceChannel::listen(const QString& name)
{
    d->server.close();
    QLocalServer::removeServer(name);
    d->server.setSocketOptions(QLocalServer::UserAccessOption);
    return d->server.listen(name);
}

QString vInstanceChannel::errorString() const
{
    return d->server.errorString();
}

void vInstanceChannel::acceptPending()
{
    while (QLocalSocket* socket = d->server.nextPendingConnection())
        admit(socket);
}
