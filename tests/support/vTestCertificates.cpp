/*
 * Builds a throwaway certificate authority inside a temporary folder with the openssl command-line
 * tool, then issues server certificates from it. create writes the authority's configuration, an
 * empty database and a serial file, makes a self-signed authority, and then calls issue once for
 * each Kind. issue writes an extension file and runs openssl req and then openssl ca. run starts
 * every openssl process in the folder, so relative file names resolve there. The path getters only
 * build file names and assume create succeeded.
 */
#include "vTestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>

namespace {

// Indexed by Kind, so the order must stay Loopback, OtherHost, Expired; each name is also the stem
// of that certificate's .key, .csr, .ext and .pem files.
const char* const names[] = {"loopback", "other-host", "expired"};

} // namespace

QString TestCertificates::path(const QString& name) const
{
    return dir.filePath(name);
}

bool TestCertificates::run(const QStringList& arguments, const QString& configuration)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    if (!configuration.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OPENSSL_CONF", configuration);
        openssl.setProcessEnvironment(environment);
    }
    openssl.start("openssl", arguments);
    // A process that is still running after 60 s, that crashes or that exits non-zero counts as
    // failed, and its standard error goes to the warning log.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')),
                 openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool TestCertificates::create()
{
    if (!dir.isValid())
        return false;
    // "openssl ca" signs with any validity period, also one in the past.
    QFile configuration(path("ca.cnf"));
    if (!configuration.open(QIODevice::WriteOnly))
        return false;
    QTextStream(&configuration) << "[ca]\ndefault_ca = test\n"
                                   "[test]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                                   "default_md = sha256\npolicy = any\nunique_subject = no\n"
                                   "[any]\ncommonName = supplied\n";
    configuration.close();
    // openssl ca needs its database file to exist, even when it is empty.
    QFile(path("index.txt")).open(QIODevice::WriteOnly);
    QFile serial(path("serial"));
    if (!serial.open(QIODevice::WriteOnly) || serial.write("01\n") != 3)
        return false;
    serial.close();

    // -nodes leaves the keys unencrypted, so they load without a passphrase; the authority must
    // exist before any issue call, because issue signs with ca.pem and ca.key.
    return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                "-subj", "/CN=vSender test CA"})
           && issue(Loopback, "IP:127.0.0.1") && issue(OtherHost, "DNS:other.example")
           && issue(Expired, "IP:127.0.0.1");
}

bool TestCertificates::issue(Kind kind, const QString& subjectAltName)
{
    const QString name = names[kind];
    QFile extensions(path(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    QTextStream(&extensions) << "[server]\nsubjectAltName = " << subjectAltName << "\n";
    extensions.close();

    // Expired gets a one-day window that ended in the past; the other kinds get a window wide
    // enough to cover any test run.
    const bool expired = kind == Expired;
    return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                "/CN=" + name})
           && run({"ca", "-config", "ca.cnf", "-batch", "-notext", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
                   name + ".csr", "-out", name + ".pem", "-extfile", name + ".ext", "-extensions", "server",
                   "-startdate", expired ? "20200101000000Z" : "20000101000000Z", "-enddate",
                   expired ? "20200102000000Z" : "20991231000000Z"});
}

QString TestCertificates::caFile() const
{
    return path("ca.pem");
}

QString TestCertificates::certificateFile(Kind kind) const
{
    return path(QString(names[kind]) + ".pem");
}

QString TestCertificates::keyFile(Kind kind) const
{
    return path(QString(names[kind]) + ".key");
}
