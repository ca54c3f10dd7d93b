#pragma once

#include "vQtScreenGrabber.h"

class QImage;

// Reads the screens of an X11 session straight from the root window into
// one picture. Qt's own grab makes three fresh copies of the screen on the
// way (a pixmap on the server, the reply, a copy of it); this one reads the
// screen in strips into a single buffer that becomes the picture. Where the
// screen's pixels are not plain 32-bit RGB, or the screen is scaled, Qt's
// grab does the work.
class vX11ScreenGrabber : public vQtScreenGrabber
{
    Q_OBJECT

public:
    using vQtScreenGrabber::vQtScreenGrabber;

    void grab(QObject* context, const Handler& done) override;

    static QPixmap grabScreen(QScreen* screen);
    // The screen's pixels as RGB32, or a null picture where they cannot be
    // read this way.
    static QImage readScreen(QScreen* screen);
};
