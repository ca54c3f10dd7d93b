/*
 * Starts a private dbus-daemon with a generated configuration in a temporary folder and reads the
 * address it prints; the destructor stops the daemon.
 */
#include "vSessionBus.h"

#include "vTestData.h"

#include <QFile>
#include <QTest>

SessionBus::~SessionBus()
{
    vTestData::stopProcess(daemon);
}

bool SessionBus::start(Options options)
{
    // The default policy lets any connection own any name, send anywhere and eavesdrop;
    // OpenToAllUsers adds permission for every user id.
    QString policy = "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>";
    if (options & OpenToAllUsers) {
        // The socket lies in a folder everybody may enter.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        policy.prepend("<allow user=\"*\"/>");
    }
    const QString config =
        QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>%2"
                "<policy context=\"default\">%3</policy></busconfig>")
            .arg(folder.filePath("bus"), options & StartsServices ? "<standard_session_servicedirs/>" : "", policy);
    // --print-address=1 writes the bus address as one line to standard output.
    daemon.start("dbus-daemon", {"--config-file=" + vTestData::writeFile(folder.filePath("bus.conf"), config.toUtf8()),
                                 "--nofork", "--print-address=1"});
    // Polls every 50 ms for up to 20 s, letting events run so the daemon's output reaches the
    // QProcess; a daemon that exits ends the wait early.
    QTRY_LOOP_IMPL(daemon.canReadLine() || daemon.state() == QProcess::NotRunning, 20000, 50);
    if (!daemon.canReadLine())
        return false;
    busAddress = QString::fromUtf8(daemon.readLine().trimmed());
    return !busAddress.isEmpty();
}
