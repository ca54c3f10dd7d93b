#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSizeF>
#include <QVector>
#include <QWidget>


// A frozen picture of one screen under a dark veil, covering that screen.
// Left drags mark areas to keep, right drags areas to black out; S stashes
// the area just drawn, D drops the last stashed one. B and N upload the
// composed cut-out as JPEG or PNG, C only copies it, Escape leaves.
class vAreaSelector : public QWidget
{
    Q_OBJECT

public:
    enum Mode { Keep = 0, Blackout = 1 };

    struct Area
    {
        QRect rect; // in widget coordinates
        int mode = Keep;
    };

    vAreaSelector();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static void drawVeil(QPainter& painter, const QSize& size);
    void dimGrab();
    void drawAreas(QPainter& painter, const QRect& exposed);
    void showGrab(QPainter& painter, const QRect& rect);
    void uploadAndClose(int kind);
    void commitToClipboard();
    QImage compose() const;
    // The pixels of the grab under a rectangle of the window.
    QRectF toGrab(const QRectF& rect) const;
    void updateArea(const QRect& rect);

    // The grab under the veil; made after the first frame.
    QPixmap dimmed;
    QPixmap frozen;
    // Grab pixels per window unit: more than 1 on a scaled screen.
    QSizeF grabScale = QSizeF(1, 1);
    QPoint origin;
    QPoint end;
    Area current;
    QVector<Area> areas;
    bool pressed = false;
    bool hasCurrent = false;
    bool dimmingQueued = false;
};
