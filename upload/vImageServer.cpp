#include "vImageServer.h"

#include "vSettings.h"

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A URL scheme (a letter, then letters, digits, "+", "." or "-") followed by
// "://". Plain character tests: a regular expression would bring the PCRE2
// engine into every program start for this one check.
bool hasScheme(const QString& address)
{
    const int end = address.indexOf(QLatin1String("://"));
    if (end < 1 || !isAsciiLetter(address.at(0)))
        return false;
    for (int i = 1; i < end; ++i) {
        const QChar c = address.at(i);
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-')
            return false;
    }
    return true;
}

} // namespace

QString vImageServer::address()
{
    return vSettings::instance()->getValue("serverAddress", "");
}

vImageServer::Parsed vImageServer::parse(const QString& address)
{
    Parsed parsed;
    if (address.isEmpty()) {
        parsed.problem = "E:" + tr("No server address");
        return parsed;
    }
    if (!hasScheme(address)) {
        // A bare host[:port] is inserted as it is, as it always was; only
        // user information is kept out of links.
        parsed.url = QUrl("http://" + address, QUrl::TolerantMode);
        parsed.base = parsed.url.userInfo().isEmpty()
                          ? "http://" + address
                          : parsed.url.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
        return parsed;
    }
    const QUrl url(address, QUrl::StrictMode);
    const bool supported = url.scheme() == "http" || url.scheme() == "https";
    if (!supported) {
        parsed.problem =
            "E:" + tr("Unusable server address \"%1\": only http:// and https:// are supported").arg(address);
        return parsed;
    }
    if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != "/") || url.hasQuery()
        || url.hasFragment()) {
        parsed.problem =
            "E:" + tr("Unusable server address \"%1\": expected %2://host[:port]").arg(address, url.scheme());
        return parsed;
    }
    parsed.url = url.adjusted(QUrl::RemovePath);
    parsed.base = parsed.url.toString(QUrl::RemoveUserInfo);
    return parsed;
}

QString vImageServer::problem()
{
    return parse(address()).problem;
}

QString vImageServer::base()
{
    return parse(address()).base;
}

QString vImageServer::url(const QString& path)
{
    return base() + "/" + path;
}

QUrl vImageServer::requestUrl(const QString& path)
{
    const Parsed parsed = parse(address());
    if (parsed.base.isEmpty())
        return QUrl();
    QUrl url(parsed.base + "/" + path, QUrl::TolerantMode);
    if (!parsed.url.userInfo().isEmpty())
        url.setUserInfo(parsed.url.userInfo(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QUrl vImageServer::uploadUrl()
{
    return requestUrl("upload.php");
}

QString vImageServer::imageLink(const QString& storedName)
{
    return url(storedName);
}

QString vImageServer::galleryLink(const QString& galleryId)
{
    return url("g" + galleryId);
}
