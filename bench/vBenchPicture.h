#pragma once

#include <QImage>
#include <QSize>

// A realistic screen for the benchmarks: the left half pages of text, the
// right half a photo-like landscape with fine noise.
QImage realisticPicture(const QSize& size);
