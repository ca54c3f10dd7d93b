#include "vWindowGlass.h"

#include <QAbstractEventDispatcher>
#include <QWidget>

#include <windows.h>
#include <dwmapi.h>

// The Desktop Window Manager composes the windows; it tells every top-level
// window when composition is switched or the accent colour changes.
namespace {
const UINT compositionChangedMessage = 0x031E;  // WM_DWMCOMPOSITIONCHANGED
const UINT colorizationChangedMessage = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED

bool queryComposition()
{
    BOOL enabled = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
}

// DwmGetColorizationColor reports the colour as it is blended into glass,
// which is not quite the one the user picked; that one is kept in the registry.
bool readRegistryColorization(DWORD* argb)
{
    DWORD size = sizeof *argb;
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", L"ColorizationColor",
                        RRF_RT_REG_DWORD, nullptr, argb, &size)
        == ERROR_SUCCESS;
}

void setFrameMargins(QWidget* window, int margin)
{
    if (!window)
        return;
    const MARGINS margins = {margin, margin, margin, margin};
    DwmExtendFrameIntoClientArea(reinterpret_cast<HWND>(window->winId()), &margins);
}
} // namespace

struct vWindowGlass::Private
{
    // Painting asks on every frame; DWM only changes it with a message.
    bool compositing = false;
    // Each top-level window gets its own copy of a DWM message; one
    // notification is enough for all of them.
    bool notificationPending = false;
};

vWindowGlass* vWindowGlass::instance()
{
    static vWindowGlass* const glass = new vWindowGlass;
    return glass;
}

vWindowGlass::vWindowGlass()
    : d(new Private)
{
    d->compositing = queryComposition();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(this);
}

vWindowGlass::~vWindowGlass()
{
    delete d;
}

bool vWindowGlass::isCompositionEnabled() const
{
    return d->compositing;
}

bool vWindowGlass::keepsAlphaChannel() const
{
    // The glass comes from the extended frame; an alpha channel would make
    // the window a layered one.
    return false;
}

QColor vWindowGlass::colorizationColor() const
{
    DWORD argb = 0;
    if (!readRegistryColorization(&argb)) {
        BOOL opaqueBlend = FALSE;
        if (FAILED(DwmGetColorizationColor(&argb, &opaqueBlend)))
            return QColor();
    }
    QColor color = QColor::fromRgba(QRgb(argb));
    color.setAlpha(255);
    return color;
}

void vWindowGlass::extendFrameIntoClientArea(QWidget* window)
{
    // Negative margins turn the whole client area into glass.
    setFrameMargins(window, -1);
}

void vWindowGlass::resetExtendedFrame(QWidget* window)
{
    setFrameMargins(window, 0);
}

bool vWindowGlass::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG")
        return false;
    const UINT id = static_cast<const MSG*>(message)->message;
    if (id != compositionChangedMessage && id != colorizationChangedMessage)
        return false;
    if (id == compositionChangedMessage)
        d->compositing = queryComposition();
    if (!d->notificationPending) {
        d->notificationPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                d->notificationPending = false;
                emit changed();
            },
            Qt::QueuedConnection);
    }
    return false;
}
