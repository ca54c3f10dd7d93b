#pragma once

#include <QString>

// The certificate authorities that image servers are verified against: the
// system's, or the bundle that the environment variable SSL_CERT_FILE
// names, as OpenSSL and curl read it. Verification cannot be switched off.
class vTrustStore
{
public:
    // The bundle named by SSL_CERT_FILE; empty for the system store.
    static QString caFile();
    // Makes Qt's network classes trust what caFile() names. Called once at
    // start, before any request.
    static void applyToQt();
};
