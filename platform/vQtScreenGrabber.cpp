#include "vQtScreenGrabber.h"

#include <QScreen>

bool vQtScreenGrabber::knowsPointerScreen() const
{
    return true;
}

void vQtScreenGrabber::grab(QObject* context, const Handler& done)
{
    if (context)
        done(&vQtScreenGrabber::grabScreen);
}

// Without a window Qt 5 takes the offset from the screen's own top-left
// corner, not from the virtual desktop's: passing the screen's position
// would grab beside any screen that is not at 0,0.
QPixmap vQtScreenGrabber::grabScreen(QScreen* screen)
{
    const QSize size = screen->geometry().size();
    return screen->grabWindow(0, 0, 0, size.width(), size.height());
}
