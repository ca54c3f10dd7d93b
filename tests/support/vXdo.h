#pragma once

#include <QStringList>

class QPoint;
class QWidget;

// Real keyboard input for tests: xdotool presses keys through the X server,
// and the keyboard layout is switched as a user would.
class Xdo
{
public:
    static bool run(const QStringList& arguments);
    static bool key(const QString& combination);
    static bool focus(QWidget* window);

    // Real pointer input at global positions; buttons as X numbers them
    // (1 left, 2 middle, 3 right).
    static bool click(QWidget* widget, int button = 1);
    // Presses at from, moves to to and releases there.
    static bool drag(const QPoint& from, const QPoint& to, int button);

    // Installs the layouts (e.g. "us,ru") and makes group index active.
    static bool setLayouts(const QString& layouts, int activeGroup);
};
