/*
 * Paints a fixed-seed test screen: lines of random words in varied sizes, weights and colours fill
 * the left half from top to bottom, then the right half is overwritten pixel by pixel with a sky
 * over rolling ground, plus noise. Seed 42 makes each call of one size give the same picture where
 * the same fonts are installed.
 */
#include "vBenchPicture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

#include <cmath>

QImage realisticPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRandomGenerator random(42);

    // Left half: pages of text in a few sizes, like a document or a chat.
    const QStringList words = QString("the upload of a picture turns into a link that lands on the clipboard while "
                                      "the window shows progress and a balloon tells the result to the user who "
                                      "pressed a key somewhere on the desktop")
                                  .split(' ');
    int y = 20;
    // y is each line's baseline, moved down by the font's height plus 2; no line starts within 10
    // pixels of the bottom.
    while (y < size.height() - 10) {
        QFont font("DejaVu Sans", 9 + int(random.bounded(3)) * 2, random.bounded(5) == 0 ? QFont::Bold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor::fromHsv(int(random.bounded(360)), random.bounded(3) == 0 ? 160 : 0, 40));
        QString line;
        // A line grows until it reaches half the width less 60, so its last word can run into the
        // right half, which the landscape then paints over.
        while (QFontMetrics(font).horizontalAdvance(line) < size.width() / 2 - 60)
            line += words[int(random.bounded(words.size()))] + ' ';
        painter.drawText(20, y, line);
        y += QFontMetrics(font).height() + 2;
    }

    // Right half: a photo-like landscape, smooth gradients with fine noise.
    const int left = size.width() / 2;
    for (int py = 0; py < size.height(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = left; px < size.width(); ++px) {
            const double u = double(px - left) / (size.width() - left);
            const double v = double(py) / size.height();
            // The horizon as a fraction of the height, between 0.42 and 0.68; pixels above it are
            // sky.
            const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
            const int noise = int(random.bounded(17)) - 8;
            int r, g, b;
            if (v < hill) {
                r = int(90 + 120 * v);
                g = int(150 + 80 * v);
                b = int(235 - 30 * v);
            } else {
                const double shade = 0.6 + 0.4 * std::sin(u * 40.0 + v * 17.0);
                r = int(40 + 40 * shade);
                g = int(110 + 70 * shade);
                b = int(40 + 20 * shade);
            }
            row[px] = qRgb(qBound(0, r + noise, 255), qBound(0, g + noise, 255), qBound(0, b + noise, 255));
        }
    }
    return image;
}
