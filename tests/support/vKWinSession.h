#pragma once

#include "vSessionBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// A KDE Plasma Wayland session of the test's own: kwin_wayland on a virtual
// output, a private session bus, and on it the real desktop portal with
// KDE's back end, started on demand by the bus as on a desktop.
class KWinSession
{
public:
    KWinSession();
    ~KWinSession();

    // What of the session's parts is not installed here; empty when all is.
    static QString missing();
    bool start();

    // What a program needs to run as a Wayland client of this session.
    QProcessEnvironment environment() const;

private:
    bool waitForSocket();

    QTemporaryDir folder;
    QString runtime;
    SessionBus bus;
    QProcess kwin;
    QProcess portal;
};
