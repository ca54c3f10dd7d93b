#pragma once

#include <QPoint>

class QMouseEvent;
class QScreen;
class QWidget;

// Placing, moving and raising the program's windows. Windows and X11 let a
// program do all of it. A Wayland compositor places windows itself, moves one
// only in a move the user starts by pressing on it, puts a full-screen window
// on the screen the program names but ignores positions, keeps no window on
// top on request and hands out the keyboard focus on its own: there the
// program asks for what it may and leaves the rest, without asking again.
class vWindowPlacement
{
public:
    // Whether the program places its windows and gives them the focus.
    static bool byProgram();
    // Brings a window to the front, with the keyboard focus where the
    // program may give it.
    static void bringForward(QWidget* window);
    // Puts a window that is not shown yet on a screen: at its top left
    // corner, and full screen there once it shows full screen.
    static void putOnScreen(QWidget* window, QScreen* screen);

    // A drag anywhere on a window moves it: the program follows the pointer,
    // or the compositor moves it from the press on.
    void pressed(QWidget* window, QMouseEvent* event);
    void dragged(QWidget* window, QMouseEvent* event);

private:
    QPoint offset;
};
