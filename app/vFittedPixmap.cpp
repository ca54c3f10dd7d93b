/*
 * Scales to size times the widget's device pixel ratio, keeping the aspect ratio, and tags the
 * result with that ratio so it paints sharply.
 */
#include "vFittedPixmap.h"

#include <QWidget>

QPixmap vFittedPixmap::of(const QPixmap& picture, const QSize& size, const QWidget* shownOn,
                          Qt::TransformationMode mode)
{
    const qreal ratio = shownOn->devicePixelRatioF();
    QPixmap scaled = picture.scaled(size * ratio, Qt::KeepAspectRatio, mode);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}
