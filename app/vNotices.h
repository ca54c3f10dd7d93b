#pragma once

#include <QObject>
#include <QString>

// What a message to the user reports. Inside vTrayIcon these names are
// hidden by QSystemTrayIcon's own message icons; qualify them there.
enum NotifyKind { Uploaded = 0, Progress = 1, Error = 2, Information = 3 };

// Every message to the user that is not a dialog: any part of the program
// posts it here, and the tray icon, while there is one, shows it as a
// balloon.
class vNotices : public QObject
{
    Q_OBJECT

public:
    static vNotices* instance();

    static void post(const QString& message, int kind);
    static void inform(const QString& message) { post(message, Information); }

signals:
    void posted(const QString& message, int kind);

private:
    vNotices() = default;
};
