#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own, stopped with this object. It
// starts no services on demand unless asked to, as a desktop's bus does for
// the portals' back ends; with openToAllUsers, programs run under other
// user ids (a compositor that refuses to run as root) may connect too.
class SessionBus
{
public:
    enum Option { NoOptions = 0, StartsServices = 1, OpenToAllUsers = 2 };
    Q_DECLARE_FLAGS(Options, Option)

    SessionBus() = default;
    ~SessionBus();

    bool start(Options options = NoOptions);
    QString address() const { return busAddress; }

private:
    QTemporaryDir folder;
    QProcess daemon;
    QString busAddress;
};
