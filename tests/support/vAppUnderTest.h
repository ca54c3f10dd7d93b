#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real program, copied into a folder of its own so that server.txt and
// last.txt beside it belong to the test.
class AppUnderTest
{
public:
    AppUnderTest();
    ~AppUnderTest();

    QString dir() const;
    void setServerAddress(const QString& address);
    void createLog();
    QStringList logLines() const;

    bool start(const QStringList& arguments = QStringList());
    void stop();
    QProcess& process();

    // The balloons shown so far, one "title | text" entry each, read from
    // the program's balloon log.
    QStringList balloons();
    bool waitForBalloon(const QString& title, int timeoutMs = 20000);

private:
    QTemporaryDir folder;
    QProcess app;
    QByteArray errors;
};
