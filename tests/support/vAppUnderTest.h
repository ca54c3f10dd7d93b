#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// The real program and its webcam module, copied into a folder of its own
// so that server.txt and last.txt beside it belong to the test. Its runtime, configuration and data
// folders (XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME) are private too.
class AppUnderTest
{
public:
    AppUnderTest();
    ~AppUnderTest();

    QString dir() const;
    QString runtimeDir() const;
    QString configDir() const;
    QString dataDir() const;
    // Meets the other program in one runtime folder, as two starts of one
    // user on one desktop do.
    void shareRuntimeDirWith(const AppUnderTest& other);
    // The running instance's socket in the runtime folder; empty when none.
    QString instanceSocket() const;
    bool waitForInstanceSocket(int timeoutMs = 20000) const;

    // The environment of the next start; changes apply from then on.
    QProcessEnvironment& environment();
    void setWorkingDirectory(const QString& path);
    void setServerAddress(const QString& address);
    // Runs as a client of a desktop session: its display, bus and the like,
    // keeping the runtime folder of its own.
    void enterSession(const QProcessEnvironment& session);
    void createLog();
    QStringList logLines() const;

    bool start(const QStringList& arguments = QStringList());
    // True once the main window is up: it was built, hotkeys and all.
    bool waitForWindow(int timeoutMs = 20000);
    void stop();
    QProcess& process();
    // Waits for the program to end on its own; true with exit code 0.
    bool waitForExit(int timeoutMs = 20000);

    // Everything the program wrote to its standard error so far.
    QByteArray standardError();
    // The balloons shown so far, one "title | text" entry each, read from
    // the program's balloon log.
    QStringList balloons();
    bool waitForBalloon(const QString& title, int timeoutMs = 20000);
    // A balloon whose "title | text" starts so.
    bool waitForBalloonStartingWith(const QString& prefix, int timeoutMs = 20000);

private:
    QTemporaryDir folder;
    QProcessEnvironment env;
    QString workingDirectory;
    QProcess app;
    QByteArray errors;
};
