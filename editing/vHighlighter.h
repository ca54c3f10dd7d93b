#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QWidget>

#include "ui_vHighlighter.h"


// The annotation editor: a maximized window showing a picture on which the
// left and the right mouse button draw with two pens from the settings. Z
// undoes the last whole stroke, B and N upload the result as JPEG or PNG, C
// copies it, S opens the pen settings, Escape leaves.
class vHighlighter : public QWidget
{
    Q_OBJECT

public:
    vHighlighter();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    static const QPoint idle;

    void choosePen(Qt::MouseButton button);
    QPoint scrollOffset() const;

    // 0 at a press, 1 after the first drag step of a stroke, 2 after later ones.
    int segmentState = 0;
    Ui::vHighlighterClass ui;
    QPainterPath previousSegment;
    QPainterPath segment;
    // The last mouse position of the stroke, in window coordinates; idle
    // when no stroke is being drawn.
    QPoint lastPoint;
};
