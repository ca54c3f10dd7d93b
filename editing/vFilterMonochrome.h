#pragma once

#include "vFilterAbstract.h"

// Grey scale: each pixel becomes the opaque grey (R*11 + G*16 + B*5) / 32 of
// its colour channels. Translucent pixels count with their premultiplied
// channels, so they come out darker; the alpha channel is dropped.
class vFilterMonochrome : public vFilterAbstract
{
    Q_OBJECT

public:
    QString name() const override;
    QPixmap apply(const QPixmap& source) const override;
};
