/*
 * Keeps accepted connections in held, oldest first, trims it to maxConnections before each new
 * one, and removes a socket from it once that socket is destroyed.
 */
#include "vInstanceChannel.h"

#include <QLocalSocket>

void vInstanceChannel::admit(QLocalSocket* socket)
{
    while (held.size() >= maxConnections)
        dropOldest();
    socket->setParent(this);
    held.append(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { held.removeOne(socket); });
    emit connected(socket);
}

bool vInstanceChannel::dropOldest()
{
    if (held.isEmpty())
        return false;
    QLocalSocket* oldest = held.takeFirst();
    oldest->abort();
    oldest->deleteLater();
    return true;
}
