#include "vGlassLook.h"

#include "vWindowGlass.h"

#include <QPainter>
#include <QWidget>

void vGlassLook::apply(QWidget* window)
{
    vWindowGlass* glass = vWindowGlass::instance();
    const QString selector = QString::fromLatin1(window->metaObject()->className());
    const bool composed = glass->isCompositionEnabled();
    // A window's surface gets its alpha channel, or none, when its native
    // window is made: translucency is asked for before that. The background
    // is still painted where the style sheet gives it a colour.
    window->setAttribute(Qt::WA_TranslucentBackground, composed || glass->keepsAlphaChannel());
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    if (composed) {
        window->createWinId();
        glass->extendFrameIntoClientArea(window);
        window->setStyleSheet(selector + " { background: transparent; }");
    } else {
        if (window->testAttribute(Qt::WA_WState_Created))
            glass->resetExtendedFrame(window);
        window->setStyleSheet(QString("%1 { background: %2; }").arg(selector, glass->colorizationColor().name()));
    }
}

void vGlassLook::paint(QWidget* window)
{
    if (!vWindowGlass::instance()->isCompositionEnabled())
        return;
    QPainter painter(window);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(window->rect(), Qt::transparent);
}
