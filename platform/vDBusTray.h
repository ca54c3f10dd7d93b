#pragma once

// Whether the tray icon is a D-Bus status notifier item (the tray of KDE
// Plasma, swaybar, waybar, GNOME's AppIndicator extension) rather than an
// icon embedded in an X11 tray or the Windows notification area. Such a
// tray sends a click as an activation without double clicks, and shows
// balloons as desktop notifications that offer no action.
class vDBusTray
{
public:
    // Decided as Qt decides it, when the first tray icon is made.
    static bool inUse();
};
