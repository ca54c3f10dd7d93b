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

// The address as a message may show it: control and format characters,
// which a terminal or a notification could act on, as U+FFFD.
QString printable(const QString& text)
{
    QString shown = text;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c.isSpace())
            c = QChar::ReplacementCharacter;
    }
    return shown;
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
    // A bare address stands for an http:// URL and is held to the same
    // form: user information, host and port, nothing after them.
    const bool bare = !hasScheme(address);
    const QUrl url(bare ? "http://" + address : address, QUrl::StrictMode);
    const QString shown = printable(address);
    if (!bare && url.scheme() != "http" && url.scheme() != "https") {
        parsed.problem =
            "E:" + tr("Unusable server address \"%1\": only http:// and https:// are supported").arg(shown);
        return parsed;
    }
    if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != "/") || url.hasQuery()
        || url.hasFragment() || shown != address) {
        parsed.problem = "E:"
                         + (bare ? tr("Unusable server address \"%1\": expected host[:port]").arg(shown)
                                 : tr("Unusable server address \"%1\": expected %2://host[:port]")
                                       .arg(shown, url.scheme()));
        return parsed;
    }
    parsed.url = url.adjusted(QUrl::RemovePath);
    // A bare address goes into links as it was written.
    const QString written = address.endsWith('/') ? address.chopped(1) : address;
    parsed.base = bare && url.userInfo().isEmpty() ? "http://" + written : parsed.url.toString(QUrl::RemoveUserInfo);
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
