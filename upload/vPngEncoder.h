#pragma once

#include <QByteArray>

class QImage;

// Writes pictures as PNG files, fast: the rows are converted and filtered on
// all cores, then compressed in one pass by libdeflate. Opaque pictures are
// stored as RGB, pictures with transparency as RGBA, grey ones as grey;
// pictures with more than 8 bits a channel keep 16 bits. Every decoder reads
// back exactly the pixels of the picture.
class vPngEncoder
{
public:
    // The PNG file of image; empty for a null picture or one too large for a
    // single array.
    static QByteArray encode(const QImage& image);
};
