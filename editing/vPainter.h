#pragma once

#include <QLabel>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QTransform>
#include <QVector>

#include "vStrokeUndo.h"

// The drawing canvas: a label showing a picture on which freehand strokes are
// painted, undone whole, and handed out as the finished picture.
//
// It has two layers. The base holds the picture with every finished stroke;
// the stroke being drawn lives on a transparent ink layer over it, painted in
// replace mode so that a translucent stroke does not darken where it crosses
// itself. A finished stroke is blended onto the base in one go. Every step is
// recorded, so the base can always be redrawn from the unedited picture; undo
// copies back the pixels a stroke covered and redraws only when that copy is
// gone. The label shows both layers itself and repaints only what changed,
// which keeps drawing and undo within a frame on large pictures.
class vPainter : public QLabel
{
    Q_OBJECT

public:
    enum StrokeKind { None = 0, Point = 1, Path = 2 };

    // One recorded step; number is its position within its stroke, from 1.
    struct Stroke
    {
        StrokeKind kind = None;
        QPainterPath path;
        QPoint point;
        double opacity = 1.0;
        QPen pen;
        int number = 0;
    };

    explicit vPainter(QWidget* parent = nullptr);

    void setImage(const QPixmap& image);
    void setOpacity(double value);
    void setPen(const QPen& value);

    // Paints one piece of the open stroke, in widget units; finish ends the
    // stroke.
    void drawPath(const QPainterPath& path, bool finish);
    // A stroke of its own: one dot of the pen's width, in widget units.
    void drawPoint(const QPoint& point);
    // Removes the last whole stroke.
    void undo();
    // The picture with every finished stroke.
    QPixmap image() const;

    // Every recorded step, oldest first, in picture pixels.
    const QVector<Stroke>& steps() const;
    // Redraws every recorded stroke from the unedited picture.
    void replay();
    // Memory for the pixels kept to undo strokes quickly.
    void setUndoBudget(qint64 bytes);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTransform toPicture() const;
    QRect toWidget(const QRect& pixels) const;
    void record(StrokeKind kind);
    void paintCurrent(QPixmap& target);
    void commitInk(bool keepForUndo);
    void finishOpenStroke();

    QPixmap ink;
    QPixmap base;
    QPixmap picture;
    double opacity = 1.0;
    QPen pen;
    Stroke current;
    QVector<Stroke> history;

    // Where the ink layer holds paint.
    QRect inkArea;
    vStrokeUndo undoCopies;
};
