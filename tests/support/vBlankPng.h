#pragma once

#include <QByteArray>
#include <QSize>

// A valid PNG file of any size that stays small on the wire: a black
// one-bit picture, whose rows deflate to almost nothing. A 20000 x 20000
// file is about 50 KB, yet a reader that decodes it holds 400 million pixels.
class BlankPng
{
public:
    static QByteArray ofSize(const QSize& size);
};
