#include "vPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>

namespace {

// Antialiasing reaches a pixel beyond the geometry; keep a safe margin.
const int paintMargin = 2;

// The pixels a step can change.
QRect reachOf(const vPainter::Stroke& step)
{
    const qreal width = qMax<qreal>(step.pen.widthF(), 1.0);
    QRectF reach;
    if (step.kind == vPainter::Point) {
        // Round, square or flat caps all stay within half the diagonal.
        const qreal radius = width * M_SQRT1_2;
        reach = QRectF(step.point.x() - radius, step.point.y() - radius, 2 * radius, 2 * radius);
    } else if (step.kind == vPainter::Path) {
        QPainterPathStroker stroker(step.pen);
        stroker.setWidth(width);
        reach = stroker.createStroke(step.path).boundingRect();
    }
    return reach.toAlignedRect().adjusted(-paintMargin, -paintMargin, paintMargin, paintMargin);
}

} // namespace

vPainter::vPainter(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void vPainter::setImage(const QPixmap& image)
{
    // Everything below counts in the picture's own pixels.
    picture = image;
    picture.setDevicePixelRatio(1);
    base = picture;
    ink = QPixmap(base.size());
    ink.fill(Qt::transparent);
    inkArea = QRect();
    undoCopies.reset(base.size());
    updateGeometry();
    update();
}

QSize vPainter::sizeHint() const
{
    return toWidget(base.rect()).size();
}

QSize vPainter::minimumSizeHint() const
{
    return sizeHint();
}

// The picture is shown pixel for pixel on the screen: on a scaled screen one
// unit of the widget covers several of its pixels, and strokes drawn in
// widget units are kept in picture pixels, pen widths included, so they
// look as they would on an unscaled screen.
QTransform vPainter::toPicture() const
{
    const qreal scale = devicePixelRatioF();
    return QTransform::fromScale(scale, scale);
}

QRect vPainter::toWidget(const QRect& pixels) const
{
    return toPicture().inverted().mapRect(QRectF(pixels)).toAlignedRect();
}

void vPainter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setTransform(toPicture().inverted());
    for (const QRect& area : event->region()) {
        const QRect pixels = toPicture().mapRect(QRectF(area)).toAlignedRect();
        painter.drawPixmap(pixels, base, pixels);
        painter.drawPixmap(pixels, ink, pixels);
    }
}

void vPainter::setOpacity(double value)
{
    opacity = value;
}

void vPainter::setPen(const QPen& value)
{
    pen = value;
}

void vPainter::record(StrokeKind kind)
{
    current.kind = kind;
    current.opacity = opacity;
    current.pen = pen;
    current.pen.setWidthF(pen.widthF() * toPicture().m11());
    current.number += 1;
    history.append(current);
}

void vPainter::drawPath(const QPainterPath& path, bool finish)
{
    current.path = toPicture().map(path);
    record(Path);
    paintCurrent(ink);
    if (finish) {
        current.number = 0;
        commitInk(true);
    }
    current.kind = None;
    current.path = QPainterPath();
}

void vPainter::drawPoint(const QPoint& point)
{
    finishOpenStroke();
    current.point = toPicture().map(point);
    record(Point);
    undoCopies.touch(reachOf(current));
    undoCopies.backUp(base);
    paintCurrent(base);
    current.number = 0;
    current.kind = None;
}

// A dot drawn while a stroke is open ends that stroke first, so that the
// history stays a sequence of whole strokes.
void vPainter::finishOpenStroke()
{
    if (current.number == 0)
        return;
    current.number = 0;
    commitInk(true);
}

void vPainter::paintCurrent(QPixmap& target)
{
    if (target.isNull() || current.kind == None)
        return;
    const bool onInk = &target == &ink;
    const QRect reach = reachOf(current);
    {
        QPainter painter(&target);
        if (onInk)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setOpacity(current.opacity);
        painter.setPen(current.pen);
        // Qt 5 ignores the high-quality hint and warns about it: plain
        // antialiasing is the same.
        painter.setRenderHint(QPainter::Antialiasing);
        if (current.kind == Point)
            painter.drawPoints(&current.point, 1);
        else
            painter.drawPath(current.path);
    }
    if (onInk) {
        inkArea |= reach;
        undoCopies.touch(reach);
    }
    update(toWidget(reach));
}

// Blends the ink layer onto the base and clears it. Outside inkArea the ink
// is transparent, and blending transparency changes nothing, so only that
// area is worked on.
void vPainter::commitInk(bool keepForUndo)
{
    const QRect area = inkArea & ink.rect();
    if (keepForUndo)
        undoCopies.backUp(base);
    if (area.isEmpty())
        return;
    QPainter(&base).drawPixmap(area.topLeft(), ink, area);
    QPainter painter(&ink);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    inkArea = QRect();
    update(toWidget(area));
}

void vPainter::undo()
{
    if (history.isEmpty())
        return;
    const int count = history.last().number;
    history.resize(history.size() - count);

    if (current.number > 0) {
        // The stroke is still open: it only ever reached the ink layer.
        QPainter painter(&ink);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(inkArea & ink.rect(), Qt::transparent);
        update(toWidget(inkArea));
        inkArea = QRect();
        undoCopies.forgetOpenStroke();
    } else {
        QRect restored;
        if (undoCopies.restoreLast(base, &restored))
            update(toWidget(restored));
        else
            replay();
    }
    current = Stroke();
}

void vPainter::replay()
{
    base = picture;
    undoCopies.forgetOpenStroke();
    const QVector<Stroke> steps = history;
    for (const Stroke& step : steps) {
        current = step;
        if (step.number == 1)
            commitInk(false);
        paintCurrent(ink);
    }
    commitInk(false);
    undoCopies.forgetOpenStroke();
    current = Stroke();
    update();
}

QPixmap vPainter::image() const
{
    return base;
}

const QVector<vPainter::Stroke>& vPainter::steps() const
{
    return history;
}

void vPainter::setUndoBudget(qint64 bytes)
{
    undoCopies.setBudget(bytes);
}
