#pragma once

#include <QString>

class QUrl;

// The certificate authorities that image servers are verified against: the
// system's, or the bundle that the environment variable SSL_CERT_FILE
// names, as OpenSSL and curl read it. Verification cannot be switched off.
class vTrustStore
{
public:
    // The bundle named by SSL_CERT_FILE; empty for the system store.
    static QString caFile();
    // Makes Qt's network classes trust what caFile() names.
    static void applyToQt();
    // Calls applyToQt() once, before the first request to url that may use
    // TLS (any but a plain http:// one): setting Qt's TLS up loads and starts
    // the TLS library, which a program that never speaks TLS can do without.
    static void applyBefore(const QUrl& url);
};
