#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

// A known picture on the whole X screen, set as the root window's
// background: the X server paints it itself, so it is back as soon as a
// window above it goes away. All positions are X pixels.
namespace vScreenPicture {

// A colour that names its own position: red and green are the low bytes of
// x and y, blue holds their high bits. Unique on screens up to 4096x4096.
QRgb patternAt(int x, int y);

// Shows the pattern and returns once the X server shows it.
bool showPattern();
// What the X screen shows at a point, windows included.
QRgb pixelAt(const QPoint& point);

} // namespace vScreenPicture
