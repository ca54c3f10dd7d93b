/*
 * Runs one copy of the program from a private temporary folder. The constructor copies the binary
 * and webcam module, makes private runtime, config and data folders and points the XDG variables
 * at them. Tests adjust the environment, working directory and server.txt before start(), which
 * applies them. The wait helpers poll the runtime folder for a socket, xdotool for the window, or
 * the accumulated standard error for balloon log lines. The destructor stops the process.
 */
#include "vAppUnderTest.h"

#include "vTestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
// Owner read, write and execute: this keeps the copied binary runnable and the folders private to
// the owner.
const QFileDevice::Permissions ownerOnly = QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

AppUnderTest::AppUnderTest()
    : env(QProcessEnvironment::systemEnvironment())
    , workingDirectory(dir())
{
    QFile::copy(VSENDER_BINARY, dir() + "/vsender");
    QFile::setPermissions(dir() + "/vsender", ownerOnly);
    QFile::copy(VSENDER_WEBCAM_MODULE, dir() + '/' + QFileInfo(VSENDER_WEBCAM_MODULE).fileName());
    for (const char* name : {"runtime", "config", "data"}) {
        QDir(dir()).mkdir(name);
        QFile::setPermissions(dir() + "/" + name, ownerOnly);
    }
    env.insert("XDG_RUNTIME_DIR", dir() + "/runtime");
    env.insert("XDG_CONFIG_HOME", dir() + "/config");
    env.insert("XDG_DATA_HOME", dir() + "/data");
    // Turns on the balloon log category, whose lines balloons() picks out of standard error.
    env.insert("QT_LOGGING_RULES", "vsender.balloon.debug=true");
}

AppUnderTest::~AppUnderTest()
{
    stop();
}

QString AppUnderTest::dir() const
{
    return folder.path();
}

QString AppUnderTest::runtimeDir() const
{
    return env.value("XDG_RUNTIME_DIR");
}

QString AppUnderTest::configDir() const
{
    return env.value("XDG_CONFIG_HOME");
}

QString AppUnderTest::dataDir() const
{
    return env.value("XDG_DATA_HOME");
}

void AppUnderTest::shareRuntimeDirWith(const AppUnderTest& other)
{
    env.insert("XDG_RUNTIME_DIR", other.runtimeDir());
}

QString AppUnderTest::instanceSocket() const
{
    // QDir::System is needed because sockets are not regular files. The first name listed is
    // taken.
    const QStringList sockets = QDir(runtimeDir()).entryList({"vsender-*.socket"}, QDir::System);
    return sockets.isEmpty() ? QString() : runtimeDir() + "/" + sockets.first();
}

bool AppUnderTest::waitForInstanceSocket(int timeoutMs) const
{
    // Polls every 50 ms while processing events. The check is repeated afterwards because the
    // macro gives back no result.
    QTRY_LOOP_IMPL(!instanceSocket().isEmpty(), timeoutMs, 50);
    return !instanceSocket().isEmpty();
}

QProcessEnvironment& AppUnderTest::environment()
{
    return env;
}

void AppUnderTest::setWorkingDirectory(const QString& path)
{
    workingDirectory = path;
}

void AppUnderTest::enterSession(const QProcessEnvironment& session)
{
    // Every session variable is taken except the runtime folder, which stays this instance's own.
    for (const QString& name : session.keys()) {
        if (name != "XDG_RUNTIME_DIR")
            env.insert(name, session.value(name));
    }
    // A session without DISPLAY also removes the inherited one.
    if (!session.contains("DISPLAY"))
        env.remove("DISPLAY");
}

void AppUnderTest::setServerAddress(const QString& address)
{
    QFile file(dir() + "/server.txt");
    file.open(QIODevice::WriteOnly);
    // The address is written with a trailing newline, overwriting any earlier server.txt.
    file.write(address.toUtf8() + "\n");
}

void AppUnderTest::createLog()
{
    QFile file(dir() + "/last.txt");
    // Creates or empties last.txt.
    file.open(QIODevice::WriteOnly);
}

QStringList AppUnderTest::logLines() const
{
    QFile file(dir() + "/last.txt");
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool AppUnderTest::start(const QStringList& arguments)
{
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(workingDirectory);
    app.start(dir() + "/vsender", arguments);
    // True once the process is launched within 10 s; this says nothing about whether it is ready.
    return app.waitForStarted(10000);
}

bool AppUnderTest::waitForWindow(int timeoutMs)
{
    auto shown = [] {
        QProcess search;
        // Matches a window titled exactly "vSender". If xdotool cannot run, the output is empty
        // and the result is false.
        search.start("xdotool", {"search", "--name", "^vSender$"});
        search.waitForFinished();
        return !search.readAllStandardOutput().trimmed().isEmpty();
    };
    QTRY_LOOP_IMPL(shown(), timeoutMs, 100);
    return shown();
}

void AppUnderTest::stop()
{
    vTestData::stopProcess(app);
}

QProcess& AppUnderTest::process()
{
    return app;
}

bool AppUnderTest::waitForExit(int timeoutMs)
{
    // A process that has already ended skips the wait. A crash or a non-zero code gives false.
    if (app.state() != QProcess::NotRunning && !app.waitForFinished(timeoutMs))
        return false;
    return app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
}

QByteArray AppUnderTest::standardError()
{
    // Reading consumes the pipe, so the output is kept in errors and every caller sees the whole
    // of it.
    errors += app.readAllStandardError();
    return errors;
}

QStringList AppUnderTest::balloons()
{
    const QByteArray prefix = "vsender.balloon: ";
    QStringList found;
    for (const QByteArray& line : standardError().split('\n')) {
        if (line.startsWith(prefix))
            found.append(QString::fromUtf8(line.mid(prefix.size())).replace("\\n", "\n"));
    }
    return found;
}

bool AppUnderTest::waitForBalloon(const QString& title, int timeoutMs)
{
    // The separator keeps title "Sent" from matching "Sent twice | ...".
    return waitForBalloonStartingWith(title + " | ", timeoutMs);
}

bool AppUnderTest::waitForBalloonStartingWith(const QString& prefix, int timeoutMs)
{
    auto shown = [&] {
        for (const QString& balloon : balloons()) {
            if (balloon.startsWith(prefix))
                return true;
        }
        return false;
    };
    QTRY_LOOP_IMPL(shown(), timeoutMs, 50);
    return shown();
}
