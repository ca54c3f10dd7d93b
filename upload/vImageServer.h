#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

// Addresses on the image server. The serverAddress setting is either a host
// with an optional port, used as "http://" + address, or an "http://" or
// "https://" URL whose scheme and authority every address then uses; either
// form holds nothing after the port but one "/". User and password in the
// address go into requests only, never into a link.
class vImageServer
{
    Q_DECLARE_TR_FUNCTIONS(vImageServer)

public:
    static QString address();

    // Why the address cannot be used, as an "E:" text; empty when it can.
    static QString problem();
    // Scheme and authority without user and password, e.g.
    // "https://images.example.org:8443"; empty when the address is unusable.
    static QString base();
    // base() + "/" + path: for links, the clipboard and last.txt.
    static QString url(const QString& path);
    // The same address with user and password, for requests.
    static QUrl requestUrl(const QString& path);

    static QUrl uploadUrl();
    static QString imageLink(const QString& storedName);
    static QString galleryLink(const QString& galleryId);

private:
    struct Parsed
    {
        QUrl url;        // with user info, no path
        QString base;    // empty when unusable
        QString problem; // an "E:" text when unusable
    };
    static Parsed parse(const QString& address);
};
