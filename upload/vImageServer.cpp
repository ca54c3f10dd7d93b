#include "vImageServer.h"

#include "vSettings.h"

QString vImageServer::address()
{
    return vSettings::instance()->getValue("serverAddress", "");
}

QString vImageServer::url(const QString& path)
{
    return QString("http://%1/%2").arg(address(), path);
}

QString vImageServer::uploadUrl()
{
    return url("upload.php");
}

QString vImageServer::imageLink(const QString& storedName)
{
    return url(storedName);
}

QString vImageServer::galleryLink(const QString& galleryId)
{
    return url("g" + galleryId);
}
