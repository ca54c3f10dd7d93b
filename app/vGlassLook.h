#pragma once

class QWidget;

// The glass look shared by the main window and the webcam window: where the
// desktop composes windows, the frame's glass is extended over the whole
// window and the window paints no background of its own; elsewhere the
// window is filled with the desktop's accent colour.
class vGlassLook
{
public:
    // Sets the window up for the desktop's current state: first before the
    // window is shown, as its native window takes its alpha channel when it
    // is made, then again whenever vWindowGlass reports a change.
    static void apply(QWidget* window);
    // For the window's paintEvent: clears it where the glass shows through.
    static void paint(QWidget* window);
};
