#pragma once

#include "vRawHttpServer.h"

#include <QObject>

class BalloonRecorder;
class vSender;

// Base of the tests that drive a main window in their own process: a
// recording server the window uploads to, the window and a recorder of the
// balloons it shows. The window and the recorder live until the test object
// goes.
class SenderWindowTest : public QObject
{
protected:
    ~SenderWindowTest() override;

    // Starts the server, points the settings at it and makes the window,
    // not yet shown.
    bool openWindow();
    // openWindow, then shows the window and waits until it is on the screen.
    bool openAndShowWindow();

    RawHttpServer server;
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
};
