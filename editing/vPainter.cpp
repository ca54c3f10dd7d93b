#include "vPainter.h"

#include "vInkOverlay.h"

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
    overlay = new vInkOverlay(&ink, this);
    overlay->move(0, 0);
}

void vPainter::setImage(const QPixmap& image)
{
    picture = image;
    base = picture;
    setPixmap(base);
    ink = QPixmap(base.size());
    ink.fill(Qt::transparent);
    inkArea = QRect();
    overlay->resize(ink.size());
    overlay->update();
    undoCopies.reset(base.size());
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
    current.number += 1;
    history.append(current);
}

void vPainter::drawPath(const QPainterPath& path, bool finish)
{
    current.path = path;
    record(Path);
    paintCurrent(ink, true);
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
    current.point = point;
    record(Point);
    undoCopies.touch(reachOf(current));
    undoCopies.backUp(base);
    beginBaseChange();
    paintCurrent(base, true);
    endBaseChange();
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

void vPainter::paintCurrent(QPixmap& target, bool refreshOverlay)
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
        if (refreshOverlay)
            overlay->update(reach);
    }
}

// Blends the ink layer onto the base and clears it. Outside inkArea the ink
// is transparent, and blending transparency changes nothing, so only that
// area is worked on.
void vPainter::commitInk(bool keepForUndo)
{
    const QRect area = inkArea & ink.rect();
    if (keepForUndo)
        undoCopies.backUp(base);
    if (area.isEmpty()) {
        setPixmap(base);
        return;
    }
    beginBaseChange();
    {
        QPainter painter(&base);
        painter.drawPixmap(area.topLeft(), ink, area);
    }
    endBaseChange();
    {
        QPainter painter(&ink);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
    }
    overlay->update(area);
    inkArea = QRect();
}

// The label shares the base pixmap's pixels; letting go of them first spares
// a copy of the whole picture when the base is painted on.
void vPainter::beginBaseChange()
{
    clear();
}

void vPainter::endBaseChange()
{
    setPixmap(base);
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
        overlay->update(inkArea);
        inkArea = QRect();
        undoCopies.forgetOpenStroke();
    } else {
        beginBaseChange();
        const bool restored = undoCopies.restoreLast(base);
        endBaseChange();
        if (!restored)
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
        paintCurrent(ink, false);
    }
    commitInk(false);
    undoCopies.forgetOpenStroke();
    overlay->update();
    current = Stroke();
}

QPixmap vPainter::image() const
{
    return base;
}

void vPainter::setUndoBudget(qint64 bytes)
{
    undoCopies.setBudget(bytes);
}
