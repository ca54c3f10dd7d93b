#pragma once

#include "vBoundedFetch.h"

#include <QString>

class QNetworkAccessManager;

// GETs from the image server: bounded, with redirects followed by hand.
class vServerGet
{
public:
    // A GET for a path on the image server, e.g. "t" + pathSegment(id).
    static vBoundedFetch* get(QNetworkAccessManager* manager, const QString& path, vBoundedFetch::Kind kind,
                              QObject* parent);

    // Text (an image id, a passkey) as one path segment, so that no character
    // of it can reach into another part of the address.
    static QString pathSegment(const QString& text);
};
