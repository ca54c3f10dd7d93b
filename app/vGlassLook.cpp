#include "vGlassLook.h"

#include "vWindowGlass.h"

#include <QPainter>
#include <QWidget>

void vGlassLook::apply(QWidget* window)
{
    vWindowGlass* glass = vWindowGlass::instance();
    const QString selector = QString::fromLatin1(window->metaObject()->className());
    if (glass->isCompositionEnabled()) {
        window->createWinId();
        glass->extendFrameIntoClientArea(window);
        window->setAttribute(Qt::WA_TranslucentBackground, true);
        window->setAttribute(Qt::WA_NoSystemBackground, false);
        window->setStyleSheet(selector + " { background: transparent; }");
    } else {
        if (window->testAttribute(Qt::WA_WState_Created))
            glass->resetExtendedFrame(window);
        window->setAttribute(Qt::WA_TranslucentBackground, false);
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
