#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

// What every frame of test camera number camera shows: four upright bands
// of plain colours, so that the mirror image differs from it, above a strip
// whose colour tells the cameras apart. Plain areas survive JPEG well.
inline QImage testCameraFrame(int camera)
{
    static const QRgb bands[] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(230, 220, 30)};
    static const QRgb strips[] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(230, 30, 230)};
    QImage frame(320, 240, QImage::Format_RGB32);
    QPainter painter(&frame);
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * 80, 0, 80, 180, QColor(bands[i]));
    painter.fillRect(0, 180, 320, 60, QColor(strips[camera % 3]));
    return frame;
}

// The camera number of a test camera's device name ("vtestcamera1" is 1).
inline int testCameraNumber(const QByteArray& device)
{
    return device.isEmpty() ? 0 : device.right(1).toInt();
}
