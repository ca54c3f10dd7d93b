/*
 * Decides which screen a capture comes from and turns the grabber's pixels into pixmaps. The
 * choice comes from the "screen_src" and "screen_as" settings, the pointer's position, or a
 * chooser dialog that blocks until the user answers. Every grab goes through vScreenGrabber::grab
 * with a context object and a callback. The synchronous forms wrap the asynchronous ones in
 * waitFor, which starts a local event loop only while no answer has come yet. The chooser member
 * holds the dialog while it is open, and a finished single-screen grab closes any chooser still
 * showing. Grabber failures are passed on as grabFailed.
 */
#include "vDesktopManager.h"

#include "ui_vScreenSelect.h"
#include "vScreenGrabber.h"
#include "vSettings.h"

#include <QCommandLinkButton>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>

namespace {

// The integers stored under "screen_src"; their order fixes those numbers, so reordering them
// changes what saved settings mean.
enum ScreenshotSource { PrimaryScreen, ScreenAtCursor, AskUser, AllScreens };
// The integers stored under "screen_as", numbered in the same way.
enum AreaSelectorScreen { AreaOnPrimary, AreaAtCursor, AreaAskUser };

// The screen list is read anew on each call, so an index from a chooser button whose screen was
// unplugged meanwhile gives null instead of another screen.
QScreen* screenAtIndex(int index)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return index >= 0 && index < screens.size() ? screens.at(index) : nullptr;
}

QString chooserLabel(QScreen* screen)
{
    if (screen == QGuiApplication::primaryScreen())
        return vDesktopManager::tr("%1 (primary)").arg(screen->name());
    return screen->name();
}

// The size of a screen in its own pixels: more than its units when scaled.
QSize pixelSize(QScreen* screen)
{
    // For example, 1920x1080 units at a ratio of 1.5 give 2880x1620 pixels.
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

// Every screen side by side in list order, top-aligned, whatever their real
// arrangement, each in its own pixels; black where a screen is lower than
// the tallest.
QPixmap concatenate(const vScreenGrabber::Pixels& pixels)
{
    // The width is the sum and the height the maximum: screens of 2880x1620 and 1280x1024 pixels
    // give 4160x1620.
    const QList<QScreen*> screens = QGuiApplication::screens();
    int width = 0;
    int height = 0;
    for (QScreen* screen : screens) {
        width += pixelSize(screen).width();
        height = qMax(height, pixelSize(screen).height());
    }

    QPixmap desktop(width, height);
    // With no screens the size is 0x0 and the null pixmap goes back as the result.
    if (desktop.isNull())
        return desktop;
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    int x = 0;
    for (QScreen* screen : screens) {
        const QSize size = pixelSize(screen);
        // An empty source rectangle means the whole grabbed pixmap, scaled into the screen's pixel
        // rectangle if its size differs.
        painter.drawPixmap(QRectF(QPointF(x, 0), size), pixels(screen), QRectF());
        x += size.width();
    }
    return desktop;
}

// Runs an asynchronous grab to its end.
QPixmap waitFor(const std::function<void(QObject*, const vDesktopManager::PixmapHandler&)>& grab)
{
    // The callback is tied to this local context, so a grab that answers after waitFor has
    // returned reaches nothing.
    QObject context;
    QEventLoop loop;
    QPixmap result;
    bool answered = false;
    grab(&context, [&](const QPixmap& pixmap) {
        result = pixmap;
        answered = true;
        loop.quit();
    });
    // Where the grab answered before returning, quit() came before exec() and would not stop it,
    // so the loop would never end; hence the flag.
    if (!answered)
        loop.exec();
    return result;
}

} // namespace

vDesktopManager* vDesktopManager::instance()
{
    // Made on first use and never deleted; C++ makes the initialization of a function-local static
    // thread-safe.
    static vDesktopManager* const manager = new vDesktopManager;
    return manager;
}

vDesktopManager::vDesktopManager()
{
    connect(vScreenGrabber::instance(), &vScreenGrabber::failed, this, &vDesktopManager::grabFailed);
}

QScreen* vDesktopManager::screenAtCursor()
{
    if (QGuiApplication::screens().isEmpty())
        return nullptr;
    // The pointer may sit in a gap between screens or on none that Qt knows; the primary screen
    // stands in then.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QScreen* vDesktopManager::screenForScreenshot()
{
    // Only ScreenAtCursor differs here; AskUser and AllScreens give the primary screen, so no
    // dialog opens from this call.
    if (vSettings::instance()->getInt("screen_src", PrimaryScreen) == ScreenAtCursor)
        return screenAtCursor();
    return QGuiApplication::primaryScreen();
}

QScreen* vDesktopManager::pointerScreenOrChoice()
{
    if (vScreenGrabber::instance()->knowsPointerScreen())
        return screenAtCursor();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A single screen needs no question.
    return screens.size() == 1 ? screens.first() : chooseScreen();
}

QScreen* vDesktopManager::screenForAreaSelector()
{
    // A stored value outside the enum falls to the primary screen.
    switch (vSettings::instance()->getInt("screen_as", AreaOnPrimary)) {
    case AreaAtCursor:
        return pointerScreenOrChoice();
    case AreaAskUser:
        return chooseScreen();
    default:
        return QGuiApplication::primaryScreen();
    }
}

QPoint vDesktopManager::screenOrigin(QScreen* screen)
{
    return screen ? screen->geometry().topLeft() : QPoint();
}

QPixmap vDesktopManager::grabScreen(QScreen* screen)
{
    // Runs the asynchronous overload below under waitFor.
    return waitFor([=](QObject* context, const PixmapHandler& done) { grabScreen(screen, context, done); });
}

QPixmap vDesktopManager::grabScreenshot()
{
    return waitFor([=](QObject* context, const PixmapHandler& done) { grabScreenshot(context, done); });
}

void vDesktopManager::grabScreen(QScreen* screen, QObject* context, const PixmapHandler& done)
{
    // A null screen, such as a cancelled chooser, answers at once, so waitFor returns without
    // starting its loop.
    if (!screen) {
        done(QPixmap());
        return;
    }
    // Cleared by Qt should the screen go away before the pixels come.
    const QPointer<QScreen> target(screen);
    vScreenGrabber::instance()->grab(context, [=](const vScreenGrabber::Pixels& pixels) {
        // An empty pixels object, as from a failed grab, or a vanished screen gives a null pixmap.
        const QPixmap shot = pixels && target ? pixels(target) : QPixmap();
        closeChooser();
        done(shot);
    });
}

void vDesktopManager::grabScreenshot(QObject* context, const PixmapHandler& done)
{
    // For AskUser and, where the pointer's screen is unknown, ScreenAtCursor, the chooser runs to
    // its end before the grab starts.
    switch (vSettings::instance()->getInt("screen_src", PrimaryScreen)) {
    case PrimaryScreen:
        grabScreen(QGuiApplication::primaryScreen(), context, done);
        break;
    case ScreenAtCursor:
        grabScreen(pointerScreenOrChoice(), context, done);
        break;
    case AskUser:
        grabScreen(chooseScreen(), context, done);
        break;
    case AllScreens:
        vScreenGrabber::instance()->grab(context, [=](const vScreenGrabber::Pixels& pixels) {
            done(pixels ? concatenate(pixels) : QPixmap());
        });
        break;
    default:
        // An unknown stored value still answers, with a null pixmap, so callers and waitFor are
        // never left waiting.
        done(QPixmap());
        break;
    }
}

// Null when the dialog is closed without a button being pressed, since chosen stays unset.
QScreen* vDesktopManager::chooseScreen()
{
    createChooser();
    QDialog* const dialog = chooser;
    // Cleared by Qt should the screen go away before the dialog returns.
    QPointer<QScreen> chosen;

    Ui::vScreenSelectClass form;
    form.setupUi(dialog);
    // Each button keeps its screen's index in a property, and the click looks the screen up again
    // by that index.
    for (int i = 0; i < QGuiApplication::screens().size(); ++i) {
        auto* button = new QCommandLinkButton(chooserLabel(QGuiApplication::screens().at(i)));
        button->setProperty("screen", i);
        // chosen is captured by reference; this holds because exec() below does not return until
        // the dialog is done.
        connect(button, &QCommandLinkButton::clicked, dialog, [button, dialog, &chosen] {
            chosen = screenAtIndex(button->property("screen").toInt());
            dialog->done(1);
            // The dialog is hidden now; give the compositor time to take it
            // off the screen before the grab that usually follows.
            QThread::msleep(300);
        });
        form.verticalLayout->addWidget(button);
    }

    // Being deleted on close, the dialog is gone once exec() returns.
    dialog->exec();
    // The dialog is gone, so the member must not keep pointing at it, or closeChooser would touch
    // freed memory.
    chooser = nullptr;
    return chosen;
}

void vDesktopManager::createChooser()
{
    chooser = new QDialog;
    chooser->setAttribute(Qt::WA_DeleteOnClose, true);
    chooser->setAttribute(Qt::WA_QuitOnClose, false);
    // XOR flips the context-help hint, which removes the help button where the default flags carry
    // it; the fixed-size hint is added.
    chooser->setWindowFlags((chooser->windowFlags() ^ Qt::WindowContextHelpButtonHint)
                            | Qt::MSWindowsFixedSizeDialogHint);
}

void vDesktopManager::closeChooser()
{
    if (!chooser)
        return;
    chooser->close();
    chooser->deleteLater();
    // Cleared so a later call returns at once.
    chooser = nullptr;
}
