/*
 * Runs the dunst notification daemon on a given or private bus and drives it through dunstctl.
 * start stores the bus address that control then uses, so start must come first. It waits until
 * dunst owns org.freedesktop.Notifications or exits. The destructor stops the daemon.
 */
#include "vDunst.h"

#include "vTestData.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

Dunst::~Dunst()
{
    vTestData::stopProcess(daemon);
}

bool Dunst::isInstalled()
{
    return !QStandardPaths::findExecutable("dunst").isEmpty() && !QStandardPaths::findExecutable("dunstctl").isEmpty();
}

bool Dunst::start(const QString& busAddress, const QProcessEnvironment& session)
{
    // An empty address starts the bus member and uses its address.
    if (busAddress.isEmpty()) {
        if (!bus.start())
            return false;
        address = bus.address();
    } else {
        address = busAddress;
    }
    // Without a session, dunst gets the system environment minus WAYLAND_DISPLAY; with one, it
    // gets that session minus DISPLAY.
    QProcessEnvironment environment = session.isEmpty() ? QProcessEnvironment::systemEnvironment() : session;
    if (session.isEmpty())
        environment.remove("WAYLAND_DISPLAY");
    else
        environment.remove("DISPLAY");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    daemon.setProcessEnvironment(environment);
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.setStandardErrorFile(folder.filePath("dunst.log"));
    // An empty file: the built-in settings, whatever the machine's are.
    const QString config = vTestData::writeFile(folder.filePath("dunstrc"), "\n");
    daemon.start("dunst", {"-conf", config});
    // The connection name includes the folder, so two instances' watch connections do not collide.
    const QString connection = "dunst-watch-" + folder.path();
    QDBusConnection watch = QDBusConnection::connectToBus(address, connection);
    auto owned = [&] { return watch.interface()->isServiceRegistered("org.freedesktop.Notifications").value(); };
    // The wait stops early if dunst exits, and gives up after 20 s.
    QTRY_LOOP_IMPL(owned() || daemon.state() == QProcess::NotRunning, 20000, 50);
    const bool ready = owned();
    QDBusConnection::disconnectFromBus(connection);
    return ready;
}

QByteArray Dunst::control(const QStringList& arguments)
{
    QProcess dunstctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    dunstctl.setProcessEnvironment(environment);
    dunstctl.start("dunstctl", arguments);
    // A dunstctl still running after 10 s is stopped, and whatever it printed is returned.
    if (!dunstctl.waitForFinished(10000))
        vTestData::stopProcess(dunstctl);
    return dunstctl.readAllStandardOutput();
}

int Dunst::openCount()
{
    // Output that is not a number counts as 0.
    return control({"count", "displayed"}).trimmed().toInt() + control({"count", "waiting"}).trimmed().toInt();
}

void Dunst::invokeFirstAction()
{
    control({"action", "0"});
}

QStringList Dunst::closeAndReadShown()
{
    control({"close-all"});
    const QJsonDocument history = QJsonDocument::fromJson(control({"history"}));
    // The history's "data" array holds the list of entries as its first element.
    const QJsonArray entries = history.object().value("data").toArray().first().toArray();
    QStringList shown;
    // The history lists the newest first.
    for (const QJsonValue& entry : entries)
        shown.prepend(rendered(entry.toObject().value("message").toObject().value("data").toString()));
    return shown;
}

QString Dunst::rendered(const QString& markup)
{
    QString text = markup;
    text.remove(QRegularExpression("<[^>]*>"));
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" rather than "<".
    return text.replace("&amp;", "&");
}
