#pragma once

#include <QObject>
#include <QPixmap>

#include <functional>

class QScreen;

// Where the pixels of the desktop come from. Qt reads them at once on
// Windows and X11; a Wayland session hands them out only through its desktop
// portal, later, as one picture of the whole desktop.
class vScreenGrabber : public QObject
{
    Q_OBJECT

public:
    // The pixels of one screen as they were when the grab was taken.
    using Pixels = std::function<QPixmap(QScreen*)>;
    using Handler = std::function<void(const Pixels&)>;

    // The grabber of this session, chosen on first use.
    static vScreenGrabber* instance();

    // Whether the screen under the pointer can be known: Wayland keeps the
    // pointer's position from programs.
    virtual bool knowsPointerScreen() const = 0;

    // Takes the desktop's pixels and hands them to done, before returning
    // where the system gives them at once, else later. A cancelled or failed
    // grab hands on an empty Pixels, and a failure also emits failed. Nothing
    // is handed on once context is gone.
    virtual void grab(QObject* context, const Handler& done) = 0;

signals:
    // A grab failed for a reason the user must hear of.
    void failed(const QString& message);

protected:
    using QObject::QObject;
};
