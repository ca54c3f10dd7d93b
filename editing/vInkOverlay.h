#pragma once

#include <QWidget>

class QPixmap;

// The transparent layer over the canvas that shows the stroke being drawn.
// It paints straight from the canvas's ink pixmap, so a drawing step only
// repaints the few pixels it changed. Mouse events pass through it.
class vInkOverlay : public QWidget
{
public:
    vInkOverlay(const QPixmap* ink, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap* ink;
};
