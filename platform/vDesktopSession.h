#pragma once

#include <QProcessEnvironment>
#include <QString>

// What kind of desktop session the program runs in, which decides where
// screen pixels and global hotkeys come from.
class vDesktopSession
{
public:
    enum Kind {
        // Windows or an X11 session: Qt reads the screen, keys are grabbed.
        Native,
        // A Wayland session, also for a program on Xwayland: both go through
        // the desktop portals.
        Portal
    };

    // The kind for Qt's platform plugin name and the environment.
    // VSENDER_PLATFORM=x11 or =portal overrides the guess.
    static Kind kindOf(const QString& platformName, const QProcessEnvironment& environment);

    // The kind of this process's session; needs the application object.
    static Kind current();
};
