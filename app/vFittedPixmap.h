#pragma once

#include <QPixmap>

class QSize;
class QWidget;

// A picture scaled down or up to fit a size in widget units, in as many
// pixels as the screen shows there, so that it stays sharp on a scaled
// screen.
class vFittedPixmap
{
public:
    static QPixmap of(const QPixmap& picture, const QSize& size, const QWidget* shownOn, Qt::TransformationMode mode);
};
