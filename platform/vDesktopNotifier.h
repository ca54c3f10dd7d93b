#pragma once

#include <QObject>
#include <QSystemTrayIcon>

// The desktop's own notification service, for messages where no tray icon
// can show a balloon. One message is shown at a time: each replaces the one
// before, as tray balloons do.
class vDesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit vDesktopNotifier(QObject* parent = nullptr);
    ~vDesktopNotifier() override;

    // Whether messages can go to such a service at all.
    bool isAvailable() const;

    // icon says what kind of message it is, as for a balloon. With an
    // action label the message offers that action (and a click on it does
    // the same), reported by actionInvoked().
    void show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
              const QString& actionLabel = QString());

signals:
    void actionInvoked();

private:
    struct Private;
    Private* d;
};
