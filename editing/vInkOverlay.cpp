/*
 * Paints each exposed area straight from the same area of the ink pixmap, which it reads through a
 * pointer and does not own.
 */
#include "vInkOverlay.h"

#include <QPaintEvent>
#include <QPainter>

vInkOverlay::vInkOverlay(const QPixmap* ink, QWidget* parent)
    : QWidget(parent)
    , ink(ink)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void vInkOverlay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& area : event->region())
        painter.drawPixmap(area, *ink, area);
}
