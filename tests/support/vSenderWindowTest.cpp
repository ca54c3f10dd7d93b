/*
 * Sets up a test's main window against a local RawHttpServer: the server listens first, its
 * address goes into the serverAddress setting, and only then are the window and balloon recorder
 * made.
 */
#include "vSenderWindowTest.h"

#include "vBalloonRecorder.h"
#include "vSender.h"
#include "vSettings.h"

#include <QTest>

SenderWindowTest::~SenderWindowTest()
{
    delete balloons;
    delete window;
}

bool SenderWindowTest::openWindow()
{
    if (!server.listen())
        return false;
    vSettings::instance()->setValue("serverAddress", server.address());
    window = new vSender(QString());
    balloons = new BalloonRecorder;
    return true;
}

bool SenderWindowTest::openAndShowWindow()
{
    if (!openWindow())
        return false;
    window->show();
    return QTest::qWaitForWindowExposed(window);
}
