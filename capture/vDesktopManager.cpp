#include "vDesktopManager.h"

#include "ui_vScreenSelect.h"
#include "vSettings.h"

#include <QCommandLinkButton>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>

namespace {

enum ScreenshotSource { PrimaryScreen, ScreenAtCursor, AskUser, AllScreens };
enum AreaSelectorScreen { AreaOnPrimary, AreaAtCursor, AreaAskUser };

// Without a window Qt 5 takes the offset from the screen's own top-left
// corner, not from the virtual desktop's: passing the screen's position
// would grab beside any screen that is not at 0,0.
QPixmap grabPixels(QScreen* screen)
{
    const QSize size = screen->geometry().size();
    return screen->grabWindow(0, 0, 0, size.width(), size.height());
}

QScreen* screenAtIndex(int index)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return index >= 0 && index < screens.size() ? screens.at(index) : nullptr;
}

QString chooserLabel(QScreen* screen)
{
    QString label = screen->name();
    if (screen == QGuiApplication::primaryScreen())
        label += " (primary)";
    return label;
}

} // namespace

vDesktopManager* vDesktopManager::instance()
{
    static vDesktopManager* const manager = new vDesktopManager;
    return manager;
}

vDesktopManager::vDesktopManager() = default;

QScreen* vDesktopManager::screenAtCursor()
{
    if (QGuiApplication::screens().isEmpty())
        return nullptr;
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QScreen* vDesktopManager::screenForScreenshot()
{
    if (vSettings::instance()->getInt("screen_src", PrimaryScreen) == ScreenAtCursor)
        return screenAtCursor();
    return QGuiApplication::primaryScreen();
}

QScreen* vDesktopManager::screenForAreaSelector()
{
    switch (vSettings::instance()->getInt("screen_as", AreaOnPrimary)) {
    case AreaAtCursor:
        return screenAtCursor();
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
    if (!screen)
        return QPixmap();
    const QPixmap shot = grabPixels(screen);
    closeChooser();
    return shot;
}

QPixmap vDesktopManager::grabScreenshot()
{
    switch (vSettings::instance()->getInt("screen_src", PrimaryScreen)) {
    case PrimaryScreen:
        return grabScreen(QGuiApplication::primaryScreen());
    case ScreenAtCursor:
        return grabScreen(screenAtCursor());
    case AskUser:
        return grabScreen(chooseScreen());
    case AllScreens:
        return grabAllScreens();
    default:
        return QPixmap();
    }
}

// Every screen side by side in list order, top-aligned, whatever their real
// arrangement; black where a screen is lower than the tallest.
QPixmap vDesktopManager::grabAllScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    int width = 0;
    int height = 0;
    for (QScreen* screen : screens) {
        width += screen->geometry().width();
        height = qMax(height, screen->geometry().height());
    }

    QPixmap desktop(width, height);
    if (desktop.isNull())
        return desktop;
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    int x = 0;
    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        painter.drawPixmap(QRectF(x, 0, geometry.width(), geometry.height()), grabPixels(screen), QRectF());
        x += geometry.width();
    }
    return desktop;
}

QScreen* vDesktopManager::chooseScreen()
{
    createChooser();
    QDialog* const dialog = chooser;
    // Cleared by Qt should the screen go away before the dialog returns.
    QPointer<QScreen> chosen;

    Ui::vScreenSelectClass form;
    form.setupUi(dialog);
    for (int i = 0; i < QGuiApplication::screens().size(); ++i) {
        auto* button = new QCommandLinkButton(chooserLabel(QGuiApplication::screens().at(i)));
        button->setProperty("screen", i);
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
    chooser = nullptr;
    return chosen;
}

void vDesktopManager::createChooser()
{
    chooser = new QDialog;
    chooser->setAttribute(Qt::WA_DeleteOnClose, true);
    chooser->setAttribute(Qt::WA_QuitOnClose, false);
    chooser->setWindowFlags((chooser->windowFlags() ^ Qt::WindowContextHelpButtonHint)
                            | Qt::MSWindowsFixedSizeDialogHint);
}

void vDesktopManager::closeChooser()
{
    if (!chooser)
        return;
    chooser->close();
    chooser->deleteLater();
    chooser = nullptr;
}
