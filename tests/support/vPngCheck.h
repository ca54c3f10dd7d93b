#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

// Reads PNG files back the way other programs will: with Qt's reader and with
// libspng, which checks every chunk's CRC and the stream's checksum itself.
class PngCheck
{
public:
    struct Header
    {
        QSize size;
        int colourType = -1; // -1 when the file has no readable header
        int bitDepth = 0;
    };

    static Header header(const QByteArray& png);
    // Why Qt's reader or libspng does not read png as exactly the pixels of
    // expected (straight colours); empty when both do.
    static QString mismatch(const QByteArray& png, const QImage& expected);
};
