#pragma once

#include "vHotKeyPortal.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <QVector>

// Global hotkeys through the desktop portal's GlobalShortcuts interface. The
// portal binds the shortcuts of a session once, so the claims made in one
// turn of the event loop go out together in one session; a later change
// makes a new session with the whole set.
class vPortalHotKeys : public vHotKeyPortal
{
    Q_OBJECT

public:
    explicit vPortalHotKeys(const QDBusConnection& bus, QObject* parent = nullptr);

    bool claim(uint virtualKey, uint modifiers, const QString& description) override;
    bool release(uint virtualKey, uint modifiers) override;

    // The trigger of a combination as desktops write it: modifiers and the
    // key's name joined by "+", e.g. "CTRL+SHIFT+s"; also the shortcut's id.
    static QString triggerOf(uint virtualKey, uint modifiers);

private slots:
    void activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                   const QVariantMap& options);

private:
    struct Claim
    {
        uint code;
        QString trigger;
        QString description;
    };

    void scheduleBinding();
    void bind();
    void bindShortcuts(int round);
    int boundCount(const QVariantMap& results) const;
    void giveUp(const QString& reason);

    QDBusConnection bus;
    QVector<Claim> claims;
    QString session;
    // Answers of an earlier round are ignored.
    int round = 0;
    bool bindingScheduled = false;
    bool toldUnavailable = false;
};
