#pragma once

#include <QStringList>

class QWidget;

// Real keyboard input for tests: xdotool presses keys through the X server,
// and the keyboard layout is switched as a user would.
class Xdo
{
public:
    static bool run(const QStringList& arguments);
    static bool key(const QString& combination);
    static bool focus(QWidget* window);

    // Installs the layouts (e.g. "us,ru") and makes group index active.
    static bool setLayouts(const QString& layouts, int activeGroup);
};
