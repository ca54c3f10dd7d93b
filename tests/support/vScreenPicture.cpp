/*
 * Paints a position-coding pattern over the whole X screen and reads single pixels back through
 * the XCB connection Qt uses. showPattern fills a QImage with patternAt, uploads it to a pixmap,
 * makes that the root window's background and then polls pixelAt until the screen shows it.
 */
#include "vScreenPicture.h"

#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vScreenPicture {

namespace {

xcb_screen_t* xScreen()
{
    // The first screen of the connection's setup, whose root window every function here uses.
    return xcb_setup_roots_iterator(xcb_get_setup(QX11Info::connection())).data;
}

} // namespace

QRgb patternAt(int x, int y)
{
    // Example: x = 300, y = 700 gives red 44, green 188 and blue (1 << 4) | 2 = 18.
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8));
}

bool showPattern()
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_screen_t* screen = xScreen();
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = patternAt(x, y);
    }

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // In bands that fit into one request.
    const int band = 32;
    for (int y = 0; y < height; y += band) {
        // The last band takes what is left: at a height of 1080, 33 full bands cover 1056 rows and
        // the last one 24.
        const int rows = qMin(band, height - y);
        // Each band is rows × width 32-bit pixels, hence width * rows * 4 bytes, taken straight
        // from the RGB32 scan lines starting at row y.
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, rows, 0, y, 0, screen->root_depth,
                      width * rows * 4, picture.constScanLine(y));
    }
    const uint32_t background = pixmap;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &background);
    // Zero width and height clear to the window's edges, so the whole root repaints with the new
    // background.
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(connection, gc);
    // The server keeps the background after the pixmap id is freed.
    xcb_free_pixmap(connection, pixmap);
    xcb_flush(connection);

    const QPoint probe(width - 1, height - 1);
    // The bottom-right pixel lies in the last band sent; polled for up to 10 s.
    return QTest::qWaitFor([&] { return pixelAt(probe) == patternAt(probe.x(), probe.y()); }, 10000);
}

QRgb pixelAt(const QPoint& point)
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xScreen()->root, point.x(), point.y(), 1, 1, ~0u),
        nullptr);
    quint32 pixel = 0;
    // A failed request or a short reply leaves pixel 0, so the result is then opaque black.
    if (reply && xcb_get_image_data_length(reply) >= 4)
        std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    std::free(reply);
    // Alpha is forced to 0xff to compare equal with qRgb values from patternAt.
    return 0xff000000u | pixel;
}

} // namespace vScreenPicture
