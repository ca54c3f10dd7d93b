/*
 * Annotation window: once vEditorWindow hands over a picture, mouse strokes are drawn onto
 * ui.image. A press loads the pen for its button from the settings and opens a path at the press
 * point plus the scroll offset. Each move adds a smoothed piece, and the release either finishes
 * the stroke or draws a dot. lastPoint is idle whenever no stroke is open, and keys are ignored
 * until it is idle again.
 */
#include "vHighlighter.h"

#include "vEditorWindow.h"
#include "vUploadService.h"
#include "vSettings.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabletEvent>

namespace {

Q_LOGGING_CATEGORY(tablet, "vsender.tablet")

struct PenKeys
{
    const char* color;
    QColor defaultColor;
    const char* opacity;
    double defaultOpacity;
    const char* width;
    double defaultWidth;
};

const PenKeys leftButtonPen = {"highlighterLeftButtonColor", Qt::red, "highlighterLeftButtonOpacity", 1.0,
                               "highlighterLeftButtonWidth", 4.0};
const PenKeys otherButtonPen = {"highlighterRightButtonColor", Qt::yellow, "highlighterRightButtonOpacity", 0.3,
                                "highlighterRightButtonWidth", 20.0};

// The settings dialog's tab with the two pens.
const int highlighterColorsTab = 2;

} // namespace

// Marks that no stroke is open; a press replaces it and each release restores it.
const QPoint vHighlighter::idle(-1, -1);

vHighlighter::vHighlighter()
    : lastPoint(idle)
{
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);

    vEditorWindow::takePicture(this, [this](const QPixmap& picture) {
        if (picture.isNull()) {
            close();
            return;
        }
        ui.image->setImage(picture);
        vEditorWindow::present(this);
    });
}

QPoint vHighlighter::scrollOffset() const
{
    // Adding the scroll bar values to a widget position gives where that point falls on the
    // scrolled picture.
    return QPoint(ui.scrollArea->horizontalScrollBar()->value(), ui.scrollArea->verticalScrollBar()->value());
}

void vHighlighter::choosePen(Qt::MouseButton button)
{
    const PenKeys& keys = button == Qt::LeftButton ? leftButtonPen : otherButtonPen;
    const vSettings* settings = vSettings::instance();
    // Read at every press, so pens changed through the S settings dialog apply from the next
    // stroke on.
    const QColor color = settings->getColor(keys.color, keys.defaultColor);
    const double width = settings->getDouble(keys.width, keys.defaultWidth);
    ui.image->setOpacity(settings->getDouble(keys.opacity, keys.defaultOpacity));
    ui.image->setPen(QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void vHighlighter::mousePressEvent(QMouseEvent* event)
{
    choosePen(event->button());
    lastPoint = event->pos();
    segment = QPainterPath(lastPoint + scrollOffset());
    previousSegment = QPainterPath();
    segmentState = 0;
}

// A stroke is a chain of quadratic pieces from midpoint to midpoint, each
// bent towards the real mouse position between them, which smooths the
// jagged track of the mouse. Every step paints the previous piece once more
// and then the new one.
void vHighlighter::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton)) || lastPoint == idle)
        return;
    // Example: press at (0,0), then move to (10,0): state 1, one piece from (0,0) bent at (0,0) to
    // (5,0). Next move to (20,10): state 2, that piece is painted again, and the new one runs from
    // (5,0) bent at (10,0) to (15,5).
    if (segmentState != 0) {
        previousSegment = segment;
        segmentState = 2;
    } else {
        segmentState = 1;
    }
    if (segmentState == 2) {
        ui.image->drawPath(previousSegment, false);
        segment = QPainterPath(previousSegment.currentPosition());
    }
    const QPoint point = event->pos();
    const QPoint middle = (point + lastPoint) / 2;
    const QPoint offset = scrollOffset();
    segment.quadTo(lastPoint + offset, middle + offset);
    ui.image->drawPath(segment, false);
    lastPoint = point;
}

void vHighlighter::mouseReleaseEvent(QMouseEvent*)
{
    if (lastPoint == idle)
        return;
    // A press and release with no move leaves only the starting point in segment, which counts as
    // empty, so a dot is drawn; otherwise the last piece is painted with finish true, which ends
    // the stroke on ui.image.
    if (segment.isEmpty())
        ui.image->drawPoint(lastPoint + scrollOffset());
    else
        ui.image->drawPath(segment, true);
    lastPoint = idle;
}

void vHighlighter::keyPressEvent(QKeyEvent* event)
{
    // Keys wait for the stroke to end, so undo, upload, copy or close never act on a half-drawn
    // stroke.
    if (lastPoint != idle)
        return;
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    switch (vEditorWindow::letterOf(event, "BNZCS")) {
    case 'B':
        vEditorWindow::upload(ui.image->image(), Jpeg);
        close();
        break;
    case 'N':
        vEditorWindow::upload(ui.image->image(), Png);
        close();
        break;
    case 'Z':
        ui.image->undo();
        break;
    case 'C':
        vEditorWindow::copy(ui.image->image());
        close();
        break;
    case 'S':
        vSettings::instance()->showDialog(highlighterColorsTab);
        break;
    default:
        break;
    }
}

// Pen input draws through the mouse events Qt makes of it; those are only
// made when the tablet event is left unaccepted.
void vHighlighter::tabletEvent(QTabletEvent* event)
{
    qCDebug(tablet) << "device" << event->deviceType() << "pointer" << event->pointerType() << "at" << event->posF()
                    << event->globalPosF() << "pressure" << event->pressure() << "tangential"
                    << event->tangentialPressure() << "rotation" << event->rotation();
    event->ignore();
}
