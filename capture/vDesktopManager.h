#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>

class QDialog;
class QScreen;

// Which monitor a capture comes from, and the pixels of the desktop.
class vDesktopManager : public QObject
{
    Q_OBJECT

public:
    static vDesktopManager* instance();

    QScreen* screenAtCursor();
    QScreen* screenForScreenshot();
    QScreen* screenForAreaSelector();
    QPoint screenOrigin(QScreen* screen);
    QPixmap grabScreen(QScreen* screen);
    QPixmap grabScreenshot();
    QScreen* chooseScreen();

private:
    vDesktopManager();
    QPixmap grabAllScreens();
    void createChooser();
    void closeChooser();

    // The "Select screen" dialog while it is open.
    QDialog* chooser = nullptr;
};
