#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>

#include <functional>

class QDialog;
class QScreen;

// Which monitor a capture comes from, and the pixels of the desktop.
//
// Grabs come in two forms. The asynchronous one hands the pixmap (null when
// nothing was grabbed) to a function: before returning where the system gives
// pixels at once (Windows, X11), else once the desktop portal has answered
// (Wayland); never once the context object is gone. The synchronous one
// returns the pixmap, waiting in a local event loop for a portal's answer.
class vDesktopManager : public QObject
{
    Q_OBJECT

public:
    using PixmapHandler = std::function<void(const QPixmap&)>;

    static vDesktopManager* instance();

    QScreen* screenAtCursor();
    QScreen* screenForScreenshot();
    QScreen* screenForAreaSelector();
    QPoint screenOrigin(QScreen* screen);
    QPixmap grabScreen(QScreen* screen);
    QPixmap grabScreenshot();
    void grabScreen(QScreen* screen, QObject* context, const PixmapHandler& done);
    void grabScreenshot(QObject* context, const PixmapHandler& done);
    QScreen* chooseScreen();

signals:
    // A grab failed for a reason the user must hear of (no desktop portal).
    void grabFailed(const QString& message);

private:
    vDesktopManager();
    // The screen under the pointer; where that cannot be known, the only
    // screen or else the user's choice.
    QScreen* pointerScreenOrChoice();
    void createChooser();
    void closeChooser();

    // The "Select screen" dialog while it is open.
    QDialog* chooser = nullptr;
};
