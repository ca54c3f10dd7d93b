#pragma once

#include <QString>
#include <QTemporaryDir>

// A certificate authority made for one test run, with openssl, and server
// certificates it issues: for 127.0.0.1, for another host name, and one for
// 127.0.0.1 that expired long ago.
class TestCertificates
{
public:
    enum Kind { Loopback, OtherHost, Expired };

    bool create();
    // The authority's certificate, to trust through SSL_CERT_FILE.
    QString caFile() const;
    QString certificateFile(Kind kind) const;
    QString keyFile(Kind kind) const;

private:
    bool run(const QStringList& arguments, const QString& configuration = QString());
    bool issue(Kind kind, const QString& subjectAltName);
    QString path(const QString& name) const;

    QTemporaryDir dir;
};
