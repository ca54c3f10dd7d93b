#pragma once

#include <QWidget>

// Stands in for a desktop's notification area: owns the X selection that
// tells programs a system tray exists, so that tray icons and their balloons
// are really shown. It does not embed icons.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();

    bool isActive() const;

    // The balloon currently shown by a tray icon of this process, if any.
    static QWidget* visibleBalloon();

private:
    QWidget window;
    quint32 selection = 0;
};
