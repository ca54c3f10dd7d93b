#pragma once

#include "vSessionBus.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// A sway session of the test's own: sway on a headless output, optionally
// with swaybar, whose tray is a D-Bus status notifier host and watcher, on a
// private session bus. sway refuses to run as root: as root it runs as the
// user nobody, and the test's own programs, still root, reach its socket.
class SwaySession
{
public:
    SwaySession();
    ~SwaySession();

    // What of the session's parts is not installed here; empty when all is.
    static QString missing();
    bool start(bool withBar);

    QString busAddress() const { return bus.address(); }
    // What a program needs to run as a Wayland client of this session.
    QProcessEnvironment environment() const;

    // The clipboard as wl-paste reads it, in the type given.
    QByteArray clipboard(const QString& type = "text/plain;charset=utf-8") const;
    // Another program (wl-copy) puts content on the clipboard and serves it
    // until something else replaces it.
    bool copy(const QByteArray& content, const QString& type = QString());
    // Opens a window of another program, which takes the keyboard focus.
    bool openOtherWindow();
    // Whether a window with this title is mapped, as sway's tree says.
    bool hasWindow(const QString& title) const;

    // Runs a sway command, as swaymsg does; true when sway carried it out.
    bool command(const QString& command) const;
    // Shows the picture as an output's background, at its own size in the
    // middle of the output.
    bool showBackground(const QImage& picture, const QString& output);
    // What an output shows, or all of them side by side, as grim takes it.
    QImage screenshot(const QString& output = QString()) const;

private:
    bool waitForTray();
    QByteArray run(const QString& program, const QStringList& arguments) const;

    QTemporaryDir folder;
    QTemporaryDir ownRuntime;
    QString runtime;
    SessionBus bus;
    QProcess sway;
    QProcess copier;
    QProcess window;
};
