/*
 * Splits the picture into 64-pixel tiles. touch marks the tiles an open stroke reaches, in
 * first-touch order. backUp copies those tiles from base into one stroke record and clears the
 * marks, and restoreLast pops the last record and paints it back. reset must come first, since it
 * sizes the tile grid.
 */
#include "vStrokeUndo.h"

#include <QPainter>

void vStrokeUndo::reset(const QSize& pictureSize)
{
    size = pictureSize;
    // Rounds up: a width of 130 gives 3 columns, the last one 2 pixels wide.
    columns = (size.width() + tileSize - 1) / tileSize;
    const int rows = (size.height() + tileSize - 1) / tileSize;
    touchedTiles.fill(false, columns * rows);
    touchedOrder.clear();
    strokes.clear();
    oldestKept = 0;
    bytesKept = 0;
}

void vStrokeUndo::setBudget(qint64 bytes)
{
    budget = bytes;
    keepWithinBudget();
}

void vStrokeUndo::touch(const QRect& area)
{
    const QRect inside = area & QRect(QPoint(0, 0), size);
    if (inside.isEmpty())
        return;
    // right and bottom are inclusive: the area (60,0,10,10) spans x 60 to 69, so it reaches tiles
    // in columns 0 and 1.
    for (int row = inside.top() / tileSize; row <= inside.bottom() / tileSize; ++row) {
        for (int column = inside.left() / tileSize; column <= inside.right() / tileSize; ++column) {
            const int index = row * columns + column;
            if (!touchedTiles[index]) {
                touchedTiles[index] = true;
                touchedOrder.append(index);
            }
        }
    }
}

void vStrokeUndo::forgetOpenStroke()
{
    for (int index : touchedOrder)
        touchedTiles[index] = false;
    touchedOrder.clear();
}

void vStrokeUndo::backUp(const QPixmap& base)
{
    Stroke stroke;
    for (int index : touchedOrder) {
        // Edge tiles are clipped to the picture, and bytes counts 4 per pixel of the clipped tile.
        const QRect tile = QRect(index % columns * tileSize, index / columns * tileSize, tileSize, tileSize)
                           & QRect(QPoint(0, 0), size);
        stroke.tiles.append({tile.topLeft(), base.copy(tile)});
        stroke.bytes += qint64(tile.width()) * tile.height() * 4;
    }
    forgetOpenStroke();
    bytesKept += stroke.bytes;
    strokes.append(stroke);
    keepWithinBudget();
}

bool vStrokeUndo::restoreLast(QPixmap& base, QRect* restored)
{
    if (strokes.isEmpty())
        return false;
    const Stroke stroke = strokes.takeLast();
    oldestKept = qMin(oldestKept, strokes.size());
    if (!stroke.kept)
        return false;
    bytesKept -= stroke.bytes;
    QPainter painter(&base);
    // Source mode replaces the base pixels, alpha included, instead of blending the copy over the
    // stroke.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Tile& tile : stroke.tiles) {
        painter.drawPixmap(tile.at, tile.pixels);
        *restored |= QRect(tile.at, tile.pixels.size());
    }
    return true;
}

void vStrokeUndo::keepWithinBudget()
{
    // Strokes before oldestKept are already dropped, so each pass drops the next oldest copy until
    // the budget holds or none are left.
    while (bytesKept > budget && oldestKept < strokes.size()) {
        Stroke& oldest = strokes[oldestKept++];
        bytesKept -= oldest.bytes;
        oldest.tiles.clear();
        oldest.bytes = 0;
        oldest.kept = false;
    }
}
