#include "vAppUnderTest.h"

#include <QFile>
#include <QTest>

AppUnderTest::AppUnderTest()
{
    QFile::copy(VSENDER_BINARY, dir() + "/vsender");
    QFile::setPermissions(dir() + "/vsender", QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

AppUnderTest::~AppUnderTest()
{
    stop();
}

QString AppUnderTest::dir() const
{
    return folder.path();
}

void AppUnderTest::setServerAddress(const QString& address)
{
    QFile file(dir() + "/server.txt");
    file.open(QIODevice::WriteOnly);
    file.write(address.toUtf8() + "\n");
}

void AppUnderTest::createLog()
{
    QFile file(dir() + "/last.txt");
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_LOGGING_RULES", "vsender.balloon.debug=true");
    app.setProcessEnvironment(environment);
    app.setWorkingDirectory(dir());
    app.start(dir() + "/vsender", arguments);
    return app.waitForStarted(10000);
}

void AppUnderTest::stop()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

QProcess& AppUnderTest::process()
{
    return app;
}

QStringList AppUnderTest::balloons()
{
    errors += app.readAllStandardError();
    const QByteArray prefix = "vsender.balloon: ";
    QStringList found;
    for (const QByteArray& line : errors.split('\n')) {
        if (line.startsWith(prefix))
            found.append(QString::fromUtf8(line.mid(prefix.size())).replace("\\n", "\n"));
    }
    return found;
}

bool AppUnderTest::waitForBalloon(const QString& title, int timeoutMs)
{
    auto shown = [&] {
        for (const QString& balloon : balloons()) {
            if (balloon.startsWith(title + " | "))
                return true;
        }
        return false;
    };
    QTRY_LOOP_IMPL(shown(), timeoutMs, 50);
    return shown();
}
