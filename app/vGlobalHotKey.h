#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// System-wide key combinations. A combination is known by its hotkey code:
// the virtual-key code in the high 16 bits and the modifier flags
// (Alt 1, Ctrl 2, Shift 4, Win 8) in the low 16 bits.
class vGlobalHotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    static vGlobalHotKey* instance();

    static void parseKeySequence(const QString& text, uint* virtualKey, uint* modifiers);
    static uint toVirtualKey(int qtKey);
    static uint hotKeyCode(const QString& text);
    // The virtual-key code of a one-letter key name, as windows compare it
    // with the key pressed: for A to Z the upper-case letter's code.
    static uint virtualKeyOf(QChar c);

    // Registers (on) or releases (off) a combination for the whole desktop;
    // false when the system or another program refuses it. Where the desktop
    // hands hotkeys out itself (Wayland), true means asked for: the answer
    // comes later, and the description tells the user what the key does.
    bool registerHotKey(const QString& text, bool on, const QString& description = QString());
    // Whether this desktop lets a program claim combinations at all (not so
    // on Wayland); where it does, a refusal means another program holds them.
    static bool canRegister();

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void hotKeyPressed(uint k);
    // The desktop hands out no hotkeys (a Wayland session without the
    // portal for them); said once.
    void hotKeysUnavailable(const QString& reason);

private:
    vGlobalHotKey();
};
