#pragma once

#include "vScreenGrabber.h"

#include <QDBusConnection>
#include <QImage>

// Takes the desktop's picture through the desktop portal's Screenshot
// interface and cuts the screens out of it.
class vPortalScreenGrabber : public vScreenGrabber
{
    Q_OBJECT

public:
    explicit vPortalScreenGrabber(const QDBusConnection& bus, QObject* parent = nullptr);

    bool knowsPointerScreen() const override;
    void grab(QObject* context, const Handler& done) override;

    // How long a portal may take to answer; the user may be looking at its
    // dialog meanwhile.
    void setTimeout(int milliseconds);

    // The screens' pixels within a picture of the whole desktop. A picture
    // without the desktop's shape (the user picked a window or an area in
    // the portal's dialog) stands for every screen as it is.
    static Pixels piecesOf(const QImage& desktop);

private:
    void answered(uint code, const QVariantMap& results, QObject* context, const Handler& done);
    void fail(const QString& reason, QObject* context, const Handler& done);

    QDBusConnection bus;
    int timeoutMs = 60000;
};
