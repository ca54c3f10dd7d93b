#include "vInstanceChannel.h"

#include "vLogonName.h"

#include <QDir>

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

bool vInstanceChannel::isOwnUser(qintptr)
{
    // The pipe's access list already admits nobody else.
    return true;
}
