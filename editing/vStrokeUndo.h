#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// Undo of whole strokes by copying pixels back instead of redrawing. Before a
// stroke is blended onto the picture, the tiles it painted on are copied;
// undoing it puts them back. The copies are kept within a memory budget,
// oldest dropped first; a stroke whose copy was dropped has to be undone by
// redrawing the picture.
class vStrokeUndo
{
public:
    static const int tileSize = 64;
    static const qint64 defaultBudget = 256 * 1024 * 1024;

    // Forgets every copy; the picture from now on has this size.
    void reset(const QSize& pictureSize);
    void setBudget(qint64 bytes);

    // The stroke being drawn paints within this area.
    void touch(const QRect& area);
    // The stroke being drawn was thrown away unblended.
    void forgetOpenStroke();
    // The stroke being drawn is about to be blended onto base: copies what
    // it will change and starts the next stroke.
    void backUp(const QPixmap& base);
    // Puts back the pixels under the last backed-up stroke, tells where,
    // and forgets it. False when there is no copy to put back.
    bool restoreLast(QPixmap& base, QRect* restored);

private:
    struct Tile
    {
        QPoint at;
        QPixmap pixels;
    };
    struct Stroke
    {
        QVector<Tile> tiles;
        qint64 bytes = 0;
        bool kept = true;
    };

    void keepWithinBudget();

    QSize size;
    int columns = 0;
    QVector<bool> touchedTiles;
    QVector<int> touchedOrder;
    QVector<Stroke> strokes;
    int oldestKept = 0;
    qint64 bytesKept = 0;
    qint64 budget = defaultBudget;
};
