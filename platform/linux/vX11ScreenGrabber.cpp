#include "vX11ScreenGrabber.h"

#include "vLargeBuffer.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QVector>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each strip's reply comes from the ordinary heap, which keeps reusing the
// same warm memory for it; only the picture itself is one large buffer.
const int stripBytes = 256 * 1024;

// The root window that shows the screen: the program's own, unless the
// display has several X screens, each a desktop of its own.
xcb_window_t rootWindowOf(QScreen* screen)
{
    return screen->virtualSiblings().size() == QGuiApplication::screens().size() ? QX11Info::appRootWindow()
                                                                                 : xcb_window_t(0);
}

const xcb_screen_t* xScreenOf(xcb_connection_t* connection, xcb_window_t root)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == root)
            return it.data;
    }
    return nullptr;
}

// Whether the root window's pixels are, byte for byte, what QImage calls
// RGB32 on this machine: 24 bits of depth in 32-bit pixels, 8 bits a
// channel in the usual places, in this machine's byte order.
bool isPlainRgb32(xcb_connection_t* connection, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (screen->root_depth != 24 || setup->image_byte_order != (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                             : XCB_IMAGE_ORDER_MSB_FIRST))
        return false;
    bool thirtyTwoBits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == 24)
            thirtyTwoBits = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwoBits)
        return false;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen->root_visual) {
                return visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000
                    && visual.data->green_mask == 0xff00 && visual.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

// Copies rows of 32-bit pixels with the unused top byte made opaque, as
// RGB32 wants it.
void copyOpaque(quint32* to, const quint32* from, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i)
        to[i] = from[i] | 0xff000000u;
}

} // namespace

void vX11ScreenGrabber::grab(QObject* context, const Handler& done)
{
    if (context)
        done(&vX11ScreenGrabber::grabScreen);
}

QPixmap vX11ScreenGrabber::grabScreen(QScreen* screen)
{
    QImage pixels = readScreen(screen);
    return pixels.isNull() ? vQtScreenGrabber::grabScreen(screen) : QPixmap::fromImage(std::move(pixels));
}

QImage vX11ScreenGrabber::readScreen(QScreen* screen)
{
    if (!screen || !QX11Info::isPlatformX11() || screen->devicePixelRatio() != 1.0)
        return QImage();
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t root = rootWindowOf(screen);
    const xcb_screen_t* xScreen = root ? xScreenOf(connection, root) : nullptr;
    const QRect area = screen->geometry();
    if (!xScreen || !isPlainRgb32(connection, xScreen) || area.isEmpty() || area.right() >= xScreen->width_in_pixels
        || area.bottom() >= xScreen->height_in_pixels || area.left() < 0 || area.top() < 0)
        return QImage();

    const int width = area.width();
    const int height = area.height();
    const size_t rowBytes = size_t(width) * 4;
    auto* buffer = new vLargeBuffer(rowBytes * size_t(height));
    if (buffer->isNull()) {
        delete buffer;
        return QImage();
    }
    // All strips are asked for at once, so the server sends them back to back.
    const int rowsPerStrip = qMax(1, int(stripBytes / rowBytes));
    QVector<xcb_get_image_cookie_t> strips;
    for (int y = 0; y < height; y += rowsPerStrip) {
        strips.append(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()),
                                    qint16(area.y() + y), quint16(width), quint16(qMin(rowsPerStrip, height - y)),
                                    ~0u));
    }
    bool complete = true;
    for (int i = 0; i < strips.size(); ++i) {
        if (!complete) {
            xcb_discard_reply(connection, strips[i].sequence);
            continue;
        }
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, strips[i], nullptr);
        const int rows = qMin(rowsPerStrip, height - i * rowsPerStrip);
        if (!reply || reply->depth != 24 || size_t(xcb_get_image_data_length(reply)) != rowBytes * size_t(rows)) {
            complete = false;
        } else {
            copyOpaque(reinterpret_cast<quint32*>(buffer->data() + rowBytes * size_t(i) * size_t(rowsPerStrip)),
                       reinterpret_cast<const quint32*>(xcb_get_image_data(reply)), size_t(width) * size_t(rows));
        }
        std::free(reply);
    }
    if (!complete) {
        delete buffer;
        return QImage();
    }
    return QImage(buffer->data(), width, height, int(rowBytes), QImage::Format_RGB32, &vLargeBuffer::release, buffer);
}
