#include "vXdo.h"

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <X11/XKBlib.h>

bool Xdo::run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool Xdo::key(const QString& combination)
{
    return run({"key", "--clearmodifiers", combination});
}

bool Xdo::focus(QWidget* window)
{
    // Changing window flags makes a new native window; wait until it is up.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // QWidget::winId() keeps the old handle after such a change; the
    // window handle knows the new one.
    return run({"windowfocus", "--sync", QString::number(window->windowHandle()->winId())});
}

bool Xdo::setLayouts(const QString& layouts, int activeGroup)
{
    QProcess setxkbmap;
    setxkbmap.start("setxkbmap", {"-layout", layouts});
    if (!setxkbmap.waitForFinished(10000) || setxkbmap.exitCode() != 0)
        return false;
    if (!XkbLockGroup(QX11Info::display(), XkbUseCoreKbd, activeGroup))
        return false;
    XFlush(QX11Info::display());
    return true;
}
