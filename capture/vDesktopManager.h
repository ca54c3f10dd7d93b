#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>

class QDialog;
class QScreen;
class QVBoxLayout;
class QSpacerItem;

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

    // The screen-choice form, rebuilt with every dialog.
    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QDialog* chooser = nullptr;
};
