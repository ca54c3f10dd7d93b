#include "vAreaSelector.h"

#include "dropArea.h"
#include "vClipboard.h"
#include "vDesktopManager.h"
#include "vGlobalHotKey.h"
#include "vKeyboard.h"
#include "vNotices.h"
#include "vUploadService.h"
#include "vWindowPlacement.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

const QColor veil(0, 0, 0, 85);

QPen outlinePen()
{
    return QPen(QBrush(Qt::black), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// How far the outline of the area being drawn reaches beyond its rectangle.
const int outlineReach = 2;

} // namespace

vAreaSelector::vAreaSelector()
    : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);

    vDesktopManager* desktop = vDesktopManager::instance();
    QScreen* screen = desktop->screenForAreaSelector();
    QPixmap grab = desktop->grabScreen(screen);
    if (grab.isNull()) {
        close();
        return;
    }
    // Painting below works in grab pixels; the window's own units may be
    // larger on a scaled screen, and are mapped through grabScale.
    grab.setDevicePixelRatio(1);
    const QSize screenSize = screen->geometry().size();
    grabScale = QSizeF(qreal(grab.width()) / screenSize.width(), qreal(grab.height()) / screenSize.height());
    frozen = grab;

    // Every pixel is painted, so Qt need not clear the window first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(screenSize);
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    setWindowState(Qt::WindowFullScreen);
    setCursor(Qt::CrossCursor);
    vWindowPlacement::putOnScreen(this, screen);
    show();
    // Bypassing the window manager, the window gets the keyboard only when
    // it asks for it.
    vWindowPlacement::bringForward(this);
}

QRectF vAreaSelector::toGrab(const QRectF& rect) const
{
    return QRectF(rect.x() * grabScale.width(), rect.y() * grabScale.height(), rect.width() * grabScale.width(),
                  rect.height() * grabScale.height());
}

// ---------------------------------------------------------------- mouse

void vAreaSelector::mousePressEvent(QMouseEvent* event)
{
    origin = event->pos();
    pressed = true;
}

void vAreaSelector::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed || !(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        return;
    end = event->pos();
    const QRect before = hasCurrent ? current.rect : QRect();
    // Both corners belong to the area; a drag off the screen stops at its edge.
    current.rect = QRect(QPoint(qMin(origin.x(), end.x()), qMin(origin.y(), end.y())),
                         QPoint(qMax(origin.x(), end.x()), qMax(origin.y(), end.y())))
                       .intersected(rect());
    current.mode = event->buttons() & Qt::LeftButton ? Keep : Blackout;
    hasCurrent = true;
    updateArea(before.united(current.rect));
}

void vAreaSelector::mouseReleaseEvent(QMouseEvent* event)
{
    end = event->pos();
    pressed = false;
}

// ---------------------------------------------------------------- keys

void vAreaSelector::keyPressEvent(QKeyEvent* event)
{
    const uint key = vKeyboard::virtualKey(event);
    if (key == vGlobalHotKey::virtualKeyOf('B')) {
        uploadAndClose(Jpeg);
    } else if (key == vGlobalHotKey::virtualKeyOf('S') && hasCurrent) {
        areas.append(current);
        hasCurrent = false;
        updateArea(current.rect);
    } else if (key == vGlobalHotKey::virtualKeyOf('D') && !areas.isEmpty()) {
        updateArea(areas.takeLast().rect);
    } else if (key == vGlobalHotKey::virtualKeyOf('N')) {
        uploadAndClose(Png);
    } else if (key == vGlobalHotKey::virtualKeyOf('C')) {
        commitToClipboard();
        close();
    } else if (event->key() == Qt::Key_Escape) {
        close();
    }
}

void vAreaSelector::uploadAndClose(int kind)
{
    // An upload in flight would refuse this one and then put its own link
    // on the clipboard over the cut-out: stay open so nothing is lost.
    if (vUploadService::instance()->isBusy()) {
        vNotices::inform(tr("An upload is still running: press the key again when it is done"));
        return;
    }
    commitToClipboard();
    vUploadService::instance()->uploadClipboard(kind);
    close();
}

// ---------------------------------------------------------------- result

void vAreaSelector::commitToClipboard()
{
    if (hasCurrent)
        areas.append(current);
    vClipboard::setImage(compose());
}

// Everything inside the bounding box of the kept areas that no kept area
// covers is black; later areas paint over earlier ones. Without any kept
// area the whole grab is the result, with the blackout areas painted out:
// the user marked them to hide them.
QImage vAreaSelector::compose() const
{
    const QImage grab = frozen.toImage();
    const auto firstKeep =
        std::find_if(areas.begin(), areas.end(), [](const Area& area) { return area.mode == Keep; });
    const bool keepsAny = firstKeep != areas.end();

    QImage canvas = grab;
    QRect bounds = canvas.rect();
    if (keepsAny) {
        canvas = QImage(grab.size(), grab.format());
        canvas.fill(Qt::black);
        bounds = toGrab(firstKeep->rect).toAlignedRect();
    }
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const Area& area : areas) {
        const QRect pixels = toGrab(area.rect).toAlignedRect();
        if (area.mode == Blackout) {
            painter.fillRect(pixels, Qt::black);
        } else {
            painter.drawImage(pixels.topLeft(), grab, pixels);
            bounds = bounds.united(pixels);
        }
    }
    painter.end();
    return keepsAny ? canvas.copy(bounds.intersected(canvas.rect())) : canvas;
}

// ---------------------------------------------------------------- painting

void vAreaSelector::updateArea(const QRect& rect)
{
    update(rect.adjusted(-outlineReach, -outlineReach, outlineReach, outlineReach));
}

void vAreaSelector::paintEvent(QPaintEvent* event)
{
    // Only what changed is drawn again: a drag repaints the strip between
    // the old and the new rectangle, not the whole screen.
    const QRect exposed = event->rect();
    QPainter painter(this);
    if (dimmed.isNull()) {
        // Until the veiled copy exists, the veil goes straight over the
        // grab: a fresh copy of a whole screen takes long enough to delay
        // the first frame noticeably.
        showGrab(painter, exposed);
        painter.save();
        painter.scale(1 / grabScale.width(), 1 / grabScale.height());
        drawVeil(painter, frozen.size());
        painter.restore();
        if (!dimmingQueued) {
            dimmingQueued = true;
            QMetaObject::invokeMethod(this, &vAreaSelector::dimGrab, Qt::QueuedConnection);
        }
    } else {
        painter.drawPixmap(QRectF(exposed), dimmed, toGrab(exposed));
    }
    drawAreas(painter, exposed);
}

// The veil over a picture of the given size in grab pixels, with the
// painter's default black line round its edge.
void vAreaSelector::drawVeil(QPainter& painter, const QSize& size)
{
    painter.setPen(QPen());
    painter.setBrush(veil);
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
}

// The veiled grab that later frames copy from, made once the first frame
// is on the screen; it looks exactly like that frame.
void vAreaSelector::dimGrab()
{
    QPixmap veiled = frozen;
    QPainter painter(&veiled);
    drawVeil(painter, veiled.size());
    painter.end();
    dimmed = veiled;
}

void vAreaSelector::drawAreas(QPainter& painter, const QRect& exposed)
{
    for (const Area& area : areas) {
        if (!area.rect.intersects(exposed))
            continue;
        showGrab(painter, area.rect);
        if (area.mode == Blackout)
            painter.fillRect(area.rect, veil);
    }
    if (!hasCurrent)
        return;
    painter.save();
    showGrab(painter, current.rect);
    painter.setBrush(QBrush(current.mode == Keep ? QColor(Qt::transparent) : veil));
    painter.setPen(outlinePen());
    painter.drawRect(current.rect);
    painter.restore();
}

// The grab without its veil.
void vAreaSelector::showGrab(QPainter& painter, const QRect& rect)
{
    painter.drawPixmap(QRectF(rect), frozen, toGrab(rect));
}
