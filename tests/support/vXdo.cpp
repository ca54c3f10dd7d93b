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

bool Xdo::click(QWidget* widget, int button)
{
    // Near the left edge: check boxes and radio buttons take clicks only on
    // their indicator and text, not on the rest of their width.
    const QPoint spot(qMin(10, widget->width() / 2), widget->height() / 2);
    const QPoint at = widget->mapToGlobal(spot);
    // No --sync: xdotool would wait forever for a move to where the pointer
    // already is. The X server handles the requests in order anyway.
    return run({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
}

bool Xdo::drag(const QPoint& from, const QPoint& to, int button)
{
    const QString held = QString::number(button);
    // A step on the way, so that the program sees the pointer move with the
    // button down even when the drag ends where it started.
    const QPoint between = (from + to) / 2 + QPoint(1, 1);
    return run({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", held, "mousemove",
                QString::number(between.x()), QString::number(between.y()), "mousemove", QString::number(to.x()),
                QString::number(to.y()), "mouseup", held});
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
