#pragma once

#include "vScreenGrabber.h"

// Reads the screens through Qt, at once: Windows and X11 sessions.
class vQtScreenGrabber : public vScreenGrabber
{
    Q_OBJECT

public:
    using vScreenGrabber::vScreenGrabber;

    bool knowsPointerScreen() const override;
    void grab(QObject* context, const Handler& done) override;

    static QPixmap grabScreen(QScreen* screen);
};
