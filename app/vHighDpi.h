#pragma once

// Scaling of the windows on screens with more pixels per inch: set up before
// QApplication exists, by the program and by the tests that show its windows.
class vHighDpi
{
public:
    // Lets Qt scale every window by the screen's factor (and by
    // QT_SCALE_FACTOR), with pixmaps and icons in the screen's pixels.
    static void beforeApplication();
};
