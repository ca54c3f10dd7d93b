/*
 * Every choice hinges on byProgram, which tests the platform name. pressed must come before
 * dragged, because it records the offset that dragged keeps between the pointer and the window.
 */
#include "vWindowPlacement.h"

#include "vDesktopManager.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

bool vWindowPlacement::byProgram()
{
    // The prefix match covers every Wayland platform name, such as "wayland-egl".
    return !QGuiApplication::platformName().startsWith("wayland");
}

void vWindowPlacement::bringForward(QWidget* window)
{
    if (byProgram())
        window->activateWindow();
    window->raise();
}

void vWindowPlacement::putOnScreen(QWidget* window, QScreen* screen)
{
    if (!screen)
        return;
    // A position names no screen to a Wayland compositor; the window's
    // screen does, as the output a full-screen window fills.
    if (!byProgram()) {
        // Creates the native window, so that windowHandle is not null.
        window->winId();
        window->windowHandle()->setScreen(screen);
    }
    window->move(vDesktopManager::instance()->screenOrigin(screen));
}

void vWindowPlacement::pressed(QWidget* window, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (byProgram())
        offset = event->globalPos() - window->frameGeometry().topLeft();
    else if (QWindow* handle = window->window()->windowHandle())
        handle->startSystemMove();
}

void vWindowPlacement::dragged(QWidget* window, QMouseEvent* event)
{
    if (byProgram() && (event->buttons() & Qt::LeftButton))
        window->move(event->globalPos() - offset);
}
