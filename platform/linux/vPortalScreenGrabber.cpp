/*
 * Asks the portal for a non-interactive screenshot through a vPortalRequest and reads the image
 * file its answer names. It then hands the handler a function that cuts each screen's part out of
 * that picture. Cancellation yields empty Pixels without an error; every other failure emits
 * failed and then calls the handler with empty Pixels. The handler runs only while the context
 * object passed to grab still exists.
 */
#include "vPortalScreenGrabber.h"

#include "vPortalRequest.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QScreen>
#include <QUrl>

namespace {

const char* const screenshotInterface = "org.freedesktop.portal.Screenshot";

// The portal's Response codes: 0 taken, 1 cancelled by the user, 2 ended otherwise.
enum Response { Success = 0, Cancelled = 1, Ended = 2 };

// The union of all screens' geometries in logical units; empty when there are no screens.
QRect virtualDesktop()
{
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    return desktop;
}

QString unreadable(const QString& what)
{
    return vPortalScreenGrabber::tr("The desktop portal's screenshot could not be read: %1").arg(what);
}

} // namespace

vPortalScreenGrabber::vPortalScreenGrabber(const QDBusConnection& bus, QObject* parent)
    : vScreenGrabber(parent)
    , bus(bus)
{
}

bool vPortalScreenGrabber::knowsPointerScreen() const
{
    return false;
}

void vPortalScreenGrabber::setTimeout(int milliseconds)
{
    timeoutMs = milliseconds;
}

void vPortalScreenGrabber::grab(QObject* context, const Handler& done)
{
    // Turns null once the context is destroyed, so answered and fail skip the handler.
    QPointer<QObject> guard(context);
    // The timeout set through setTimeout applies only to grabs started after it.
    auto* request = new vPortalRequest(bus, timeoutMs, this);
    connect(request, &vPortalRequest::answered, this,
            [=](uint code, const QVariantMap& results) { answered(code, results, guard, done); });
    connect(request, &vPortalRequest::failed, this, [=](const QString& reason) {
        fail(tr("Screen grabs in a Wayland session need the desktop portal (xdg-desktop-portal) with its Screenshot "
                "interface, and the request to it failed: %1")
                 .arg(reason),
             guard, done);
    });
    // Not interactive: the program chooses the screen itself.
    request->call(screenshotInterface, "Screenshot", {QString()}, {{"modal", true}, {"interactive", false}});
}

void vPortalScreenGrabber::answered(uint code, const QVariantMap& results, QObject* context, const Handler& done)
{
    // A user's cancel is not an error: no failed signal, just empty Pixels.
    if (code == Cancelled) {
        if (context)
            done(Pixels());
        return;
    }
    if (code != Success) {
        fail(code == Ended ? tr("The desktop portal did not take the screenshot")
                           : tr("The desktop portal answered the screenshot with the unknown code %1").arg(code),
             context, done);
        return;
    }
    const QString uri = results.value("uri").toString();
    const QUrl url(uri);
    // Only a local file can be read, so another scheme, or no uri at all, fails.
    if (!url.isLocalFile()) {
        fail(unreadable(uri.isEmpty() ? tr("it named no file") : uri), context, done);
        return;
    }
    const QString file = url.toLocalFile();
    QImageReader reader(file);
    // The format is decided by the file's bytes, not by its name's extension.
    reader.setDecideFormatFromContent(true);
    const QImage desktop = reader.read();
    if (desktop.isNull()) {
        fail(unreadable(file + " (" + reader.errorString() + ")"), context, done);
        return;
    }
    if (context)
        done(piecesOf(desktop));
}

void vPortalScreenGrabber::fail(const QString& reason, QObject* context, const Handler& done)
{
    emit failed(reason);
    if (context)
        done(Pixels());
}

// Computes the desktop's extent once, when the picture arrives, and captures it with the picture.
// The returned function may then be called for each screen.
vScreenGrabber::Pixels vPortalScreenGrabber::piecesOf(const QImage& desktop)
{
    const QRect area = virtualDesktop();
    return [desktop, area](QScreen* screen) {
        // A null screen or no screens at all gives an empty pixmap.
        if (!screen || area.isEmpty())
            return QPixmap();
        const qreal scaleX = qreal(desktop.width()) / area.width();
        const qreal scaleY = qreal(desktop.height()) / area.height();
        // Differing scales mean the picture is not the whole desktop, e.g. scaleX 2.0 and scaleY
        // 1.9 differ by 0.1, over 2% of 2.0, so every screen gets the whole picture.
        if (qAbs(scaleX - scaleY) > 0.02 * scaleX)
            return QPixmap::fromImage(desktop);
        // The portal's picture may have more pixels than the screens' units
        // on a scaled desktop.
        const QRect geometry = screen->geometry().translated(-area.topLeft());
        // Two 1920x1080 screens side by side make an area of 3840x1080. A 7680x2160 picture gives
        // a scale of 2, and the right screen's part is (3840, 0, 3840, 2160).
        const QRect part(qRound(geometry.x() * scaleX), qRound(geometry.y() * scaleY),
                         qRound(geometry.width() * scaleX), qRound(geometry.height() * scaleY));
        QImage piece = desktop.copy(part);
        qreal ratio = scaleX;
        // Screens at different scales come at the largest: a less scaled
        // screen's pixels are spread over more, which it does not have.
        const QSize own = (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
        // In that example a screen with ratio 1 has 1920x1080 own pixels, so its 3840x2160 piece
        // shrinks to that and gets ratio 1. A screen with ratio 2 keeps the piece at ratio 2.
        if (piece.width() > own.width() && piece.height() > own.height()) {
            piece = piece.scaled(own, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            ratio = screen->devicePixelRatio();
        }
        QPixmap pixels = QPixmap::fromImage(piece);
        pixels.setDevicePixelRatio(ratio);
        return pixels;
    };
}
