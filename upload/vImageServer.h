#pragma once

#include <QString>

// Addresses on the image server: "http://" + the configured server address
// (host, optionally with a port) + "/" + a path.
class vImageServer
{
public:
    static QString address();
    static QString url(const QString& path);
    static QString uploadUrl();
    static QString imageLink(const QString& storedName);
    static QString galleryLink(const QString& galleryId);
};
