#pragma once

#include <QObject>
#include <QString>

// Global hotkeys where the desktop hands them out itself instead of letting
// programs grab keys: a Wayland session's GlobalShortcuts portal. A claim is
// a wish: the desktop answers later, and the user may change or refuse the
// combination in its own dialog.
class vHotKeyPortal : public QObject
{
    Q_OBJECT

public:
    // The service of this session; null where keys are grabbed directly
    // (Windows, X11).
    static vHotKeyPortal* instance();

    // False for a combination that is none (virtual key 0).
    virtual bool claim(uint virtualKey, uint modifiers, const QString& description) = 0;
    // False for a combination that was not claimed.
    virtual bool release(uint virtualKey, uint modifiers) = 0;

signals:
    // A claimed combination was pressed, known by its hotkey code.
    void pressed(uint code);
    // The desktop hands out no hotkeys; said once.
    void unavailable(const QString& reason);

protected:
    using QObject::QObject;
};
