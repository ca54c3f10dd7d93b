/*
 * Checks vPainter pixel by pixel: how strokes blend, how wide and round dots are, undo, the open
 * stroke, replay and the undo budget. Strokes are built as Stroke values and fed through draw(),
 * which passes every piece of a stroke and marks only the last one as ending it. drawnFromScratch
 * builds the expected image on its own with a plain QPainter. Each stroke is drawn on a cleared
 * ink layer in Source mode and then laid over the picture, so the painter's undone, replayed and
 * freshly drawn images can all be compared with one reference.
 */
#include "vPainter.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

// One stroke as the painter is asked to draw it: a dot, or pieces of a path.
struct Stroke
{
    QPen pen;
    double opacity = 1.0;
    // Used only when pieces is empty.
    QPoint dot;
    QVector<QPainterPath> pieces;
};

QPen roundPen(const QColor& color, double width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPainterPath line(const QPointF& from, const QPointF& to)
{
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

// n points give n-1 straight pieces. A single point gives no pieces, so draw() would draw the dot
// at (0, 0) instead.
Stroke polyline(const QVector<QPointF>& points, const QPen& pen, double opacity)
{
    Stroke stroke{pen, opacity, QPoint(), {}};
    for (int i = 1; i < points.size(); ++i)
        stroke.pieces.append(line(points[i - 1], points[i]));
    return stroke;
}

// Pen and opacity are set before any drawing. The last flag is true only on the final piece, and
// imageLeavesOutTheOpenStroke shows that image() includes a stroke only once that flag has been
// seen.
void draw(vPainter& painter, const Stroke& stroke)
{
    painter.setPen(stroke.pen);
    painter.setOpacity(stroke.opacity);
    if (stroke.pieces.isEmpty()) {
        painter.drawPoint(stroke.dot);
        return;
    }
    for (int i = 0; i < stroke.pieces.size(); ++i)
        painter.drawPath(stroke.pieces[i], i == stroke.pieces.size() - 1);
}

// A picture with something different in every pixel, so that blends show.
QPixmap patternPicture(const QSize& size, bool translucent)
{
    // For example, the pixel (10, 4) comes out as red 70, green 20 and blue 40, with alpha 22 when
    // the picture is translucent.
    QImage image(size, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7 % 256, y * 5 % 256, (x * y) % 256, translucent ? (x + 3 * y) % 256 : 255));
    }
    return QPixmap::fromImage(image);
}

QPixmap whitePicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(Qt::white);
    return picture;
}

// The picture as it must come out: every stroke painted afresh on a clear
// ink layer in replace mode and blended whole onto the picture, strokes in
// order, with nothing cached.
QImage drawnFromScratch(const QPixmap& picture, const QVector<Stroke>& strokes)
{
    // Source mode makes the places where a stroke overlaps itself replace ink instead of piling it
    // up. The ink is then laid over base with QPainter's default SourceOver, once per stroke.
    QPixmap base = picture;
    QPixmap ink(picture.size());
    for (const Stroke& stroke : strokes) {
        ink.fill(Qt::transparent);
        {
            QPainter painter(&ink);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setOpacity(stroke.opacity);
            painter.setPen(stroke.pen);
            painter.setRenderHint(QPainter::Antialiasing);
            if (stroke.pieces.isEmpty())
                painter.drawPoints(&stroke.dot, 1);
            for (const QPainterPath& piece : stroke.pieces)
                painter.drawPath(piece);
        }
        // The temporary painter is finished by the end of this statement, before the ink is
        // cleared for the next stroke.
        QPainter(&base).drawPixmap(0, 0, ink);
    }
    return base.toImage();
}

// The order of the random calls fixes each stroke, so the same seed always gives the same strokes.
// Widths fall between 1 and 31. The third opacity is drawn fresh for every stroke. One stroke in
// four is a dot, and the others have 1 to 11 joined quadratic pieces, because the upper bound is
// exclusive.
Stroke randomStroke(QRandomGenerator& random, const QSize& size)
{
    const auto point = [&] { return QPointF(random.bounded(size.width()), random.bounded(size.height())); };
    const Qt::PenCapStyle caps[] = {Qt::RoundCap, Qt::SquareCap, Qt::FlatCap};
    const Qt::PenJoinStyle joins[] = {Qt::RoundJoin, Qt::MiterJoin, Qt::BevelJoin};
    const double opacities[] = {1.0, 0.3, random.bounded(1.0)};
    Stroke stroke;
    stroke.pen = QPen(QBrush(QColor::fromRgb(random.generate())), 1 + random.bounded(30.0), Qt::SolidLine,
                      caps[random.bounded(3)], joins[random.bounded(3)]);
    stroke.opacity = opacities[random.bounded(3)];
    if (random.bounded(4) == 0) {
        stroke.dot = point().toPoint();
        return stroke;
    }
    QPointF from = point();
    for (int piece = random.bounded(1, 12); piece > 0; --piece) {
        QPainterPath path(from);
        const QPointF control = point();
        const QPointF to = point();
        path.quadTo(control, to);
        stroke.pieces.append(path);
        from = to;
    }
    return stroke;
}

// How much of a pen colour covers a white pixel, 0 to 1, read from the
// channel the pen colour leaves at zero.
double coverage(QRgb pixel)
{
    // With the red pen used here, a white pixel gives 0 and a fully red one gives 1.
    return (255 - qGreen(pixel)) / 255.0;
}

} // namespace

// The drawing canvas: layers, blending and undo, pixel for pixel.
class PainterTest : public QObject
{
    Q_OBJECT

private slots:
    void translucentStrokesBlendOncePerStroke_data();
    void translucentStrokesBlendOncePerStroke();
    void clickGivesRoundDotOfPenWidth_data();
    void clickGivesRoundDotOfPenWidth();
    void undoRemovesWholeStrokesInTurn();
    void imageLeavesOutTheOpenStroke();
    void undoEqualsDrawingFromScratch_data();
    void undoEqualsDrawingFromScratch();
};

void PainterTest::translucentStrokesBlendOncePerStroke_data()
{
    QTest::addColumn<bool>("oneStroke");
    QTest::addColumn<bool>("crossingDarker");
    // Inside one stroke the crossing must blend only once, but two strokes must blend twice there.
    QTest::newRow("one stroke crossing itself") << true << false;
    QTest::newRow("two strokes crossing") << false << true;
}

void PainterTest::translucentStrokesBlendOncePerStroke()
{
    QFETCH(bool, oneStroke);
    QFETCH(bool, crossingDarker);
    vPainter painter;
    painter.setImage(whitePicture(QSize(100, 100)));
    const QPen pen = roundPen(Qt::yellow, 10);
    // Across at y = 50, around, and down through the first piece at x = 50.
    const QVector<QPointF> across{{10, 50}, {90, 50}, {90, 90}, {50, 90}};
    const QVector<QPointF> down{{50, 90}, {50, 10}};
    if (oneStroke) {
        draw(painter, polyline(across + down, pen, 0.3));
    } else {
        draw(painter, polyline(across, pen, 0.3));
        draw(painter, polyline(down, pen, 0.3));
    }

    const QImage image = painter.image().toImage();
    // (30, 50) lies only under the first line, while (50, 50) lies under both lines. Yellow at 0.3
    // over white leaves blue at about 255 × 0.7 ≈ 178, and two layers give about 125, below 178 −
    // 30.
    const QRgb single = image.pixel(30, 50);
    const QRgb crossing = image.pixel(50, 50);
    QVERIFY2(qBlue(single) > 150 && qBlue(single) < 200, qPrintable(QColor(single).name()));
    QCOMPARE(qRed(crossing), 255);
    QCOMPARE(qGreen(crossing), 255);
    if (crossingDarker)
        QVERIFY(qBlue(crossing) < qBlue(single) - 30);
    else
        QCOMPARE(crossing, single);
}

void PainterTest::clickGivesRoundDotOfPenWidth_data()
{
    QTest::addColumn<double>("width");
    QTest::newRow("4") << 4.0;
    QTest::newRow("9") << 9.0;
    QTest::newRow("20") << 20.0;
}

void PainterTest::clickGivesRoundDotOfPenWidth()
{
    QFETCH(double, width);
    vPainter painter;
    painter.setImage(whitePicture(QSize(60, 60)));
    painter.setPen(roundPen(Qt::red, width));
    painter.drawPoint(QPoint(30, 30));

    const QImage image = painter.image().toImage();
    double area = 0;
    int across = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            // area adds up the coverage of every pixel. across counts the pixels in row 30 that
            // are more than half covered, which gives the dot's width.
            area += coverage(image.pixel(x, y));
            across += y == 30 && coverage(image.pixel(x, y)) > 0.5 ? 1 : 0;
        }
    }
    QCOMPARE(image.pixel(30, 30), qRgb(255, 0, 0));
    QVERIFY2(qAbs(across - width) <= 1, qPrintable(QString::number(across)));
    // A disc, not a square of the same width.
    const double disc = M_PI * width * width / 4;
    QVERIFY2(qAbs(area - disc) < disc * 0.08, qPrintable(QString("%1 against %2").arg(area).arg(disc)));
}

void PainterTest::undoRemovesWholeStrokesInTurn()
{
    const QPixmap picture = patternPicture(QSize(120, 90), false);
    vPainter painter;
    painter.setImage(picture);
    const QVector<Stroke> strokes{
        polyline({{10, 10}, {100, 80}, {10, 80}}, roundPen(Qt::red, 4), 1.0),
        polyline({{20, 70}, {110, 10}, {60, 5}, {60, 85}}, roundPen(Qt::yellow, 20), 0.3),
        polyline({{5, 45}, {115, 45}}, roundPen(Qt::blue, 12), 0.6),
    };
    // after[k] is the image after k strokes, and after[0] is the untouched picture. Every stroke
    // must change something, or the undo checks would prove nothing.
    QVector<QImage> after{picture.toImage()};
    for (const Stroke& stroke : strokes) {
        draw(painter, stroke);
        after.append(painter.image().toImage());
        QVERIFY(after.last() != after[after.size() - 2]);
    }

    // Each undo must remove exactly the last whole stroke, and not just its last piece.
    for (int left = 2; left >= 0; --left) {
        painter.undo();
        QCOMPARE(painter.image().toImage(), after[left]);
    }
    // Undos beyond the history must leave the original picture and nothing else.
    for (int i = 0; i < 1000; ++i)
        painter.undo();
    QCOMPARE(painter.image().toImage(), picture.toImage());
}

void PainterTest::imageLeavesOutTheOpenStroke()
{
    const QPixmap picture = patternPicture(QSize(80, 80), false);
    vPainter painter;
    painter.setImage(picture);
    painter.setPen(roundPen(Qt::green, 8));
    // Pieces that do not end the stroke stay out of image() until the closing piece arrives.
    painter.drawPath(line({10, 10}, {70, 10}), false);
    painter.drawPath(line({70, 10}, {70, 70}), false);
    QCOMPARE(painter.image().toImage(), picture.toImage());
    painter.drawPath(line({70, 70}, {10, 70}), true);
    QVERIFY(painter.image().toImage() != picture.toImage());
}

void PainterTest::undoEqualsDrawingFromScratch_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("translucentPicture");
    QTest::addColumn<qint64>("undoBudget");
    // The budgets range from large, through small, to zero, so that undo is checked in each case
    // against the same reference.
    QTest::newRow("opaque picture") << 1u << false << qint64(256) * 1024 * 1024;
    QTest::newRow("translucent picture") << 2u << true << qint64(256) * 1024 * 1024;
    QTest::newRow("copies of a few strokes kept") << 3u << false << qint64(60000);
    QTest::newRow("no copies kept") << 4u << true << qint64(0);
}

void PainterTest::undoEqualsDrawingFromScratch()
{
    QFETCH(quint32, seed);
    QFETCH(bool, translucentPicture);
    QFETCH(qint64, undoBudget);
    QRandomGenerator random(seed);
    const QSize size(300, 200);
    const QPixmap picture = patternPicture(size, translucentPicture);
    vPainter painter;
    painter.setImage(picture);
    painter.setUndoBudget(undoBudget);

    // Strokes and undos mixed, ending with a run of undos.
    QVector<Stroke> kept;
    // In the first 100 operations, three in four draw a stroke and the rest undo one; the last 20
    // are all undos. kept follows the painter's stack, and an undo with nothing left changes
    // neither.
    for (int operation = 0; operation < 120; ++operation) {
        if (operation < 100 && random.bounded(4) != 0) {
            kept.append(randomStroke(random, size));
            draw(painter, kept.last());
        } else {
            painter.undo();
            if (!kept.isEmpty())
                kept.removeLast();
        }
    }
    // More than ten strokes have to remain for the comparison to mean anything.
    QVERIFY(kept.size() > 10);

    // The undone painter, a fresh painter given only the kept strokes, and the painter after
    // replay() must all match the one reference.
    const QImage expected = drawnFromScratch(picture, kept);
    QCOMPARE(painter.image().toImage(), expected);
    vPainter fresh;
    fresh.setImage(picture);
    for (const Stroke& stroke : kept)
        draw(fresh, stroke);
    QCOMPARE(fresh.image().toImage(), expected);
    painter.replay();
    QCOMPARE(painter.image().toImage(), expected);
}

QTEST_MAIN(PainterTest)
#include "tst_painter.moc"
