#pragma once

#include "vSessionBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// dunst, a real notification service, on a session bus (its own unless
// given one) and the test's X display or a Wayland session, with its
// built-in settings: it renders markup in a message's body, as desktops'
// services do.
class Dunst
{
public:
    Dunst() = default;
    ~Dunst();

    static bool isInstalled();

    // session: the environment of a Wayland session to show messages in.
    bool start(const QString& busAddress = QString(), const QProcessEnvironment& session = QProcessEnvironment());
    QString busAddress() const { return address; }

    // Closes every message on screen and returns, oldest first, the text
    // each showed: its title and body as lines, markup rendered to the
    // characters a reader sees.
    QStringList closeAndReadShown();
    // How many messages are on screen or waiting for room there.
    int openCount();
    // The default action of the newest message, as a click on it invokes it.
    void invokeFirstAction();

    // What markup shows as: tags gone, entities as their characters.
    static QString rendered(const QString& markup);

private:
    QByteArray control(const QStringList& arguments);

    SessionBus bus;
    QTemporaryDir folder;
    QString address;
    QProcess daemon;
};
