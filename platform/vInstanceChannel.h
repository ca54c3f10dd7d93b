#pragma once

#include <QString>
#include <QtGlobal>

// Where the running instance of the current user on the current desktop
// waits for later starts, and who may talk to it.
class vInstanceChannel
{
public:
    // The local server's name (a socket path or a pipe name); empty when
    // there is no place only this user can reach.
    static QString serverName();
    // The lock file that decides which of several starts becomes the
    // running instance; beside the server, so just as private.
    static QString lockPath();
    // Whether the process at the other end of an accepted connection runs as
    // the current user.
    static bool isOwnUser(qintptr socketDescriptor);
};
