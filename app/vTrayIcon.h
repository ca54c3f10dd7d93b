#pragma once

#include "vDesktopNotifier.h"
#include "vNotices.h"

#include <QActionGroup>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>

class vSender;
struct vUploadOutcome;

// The icon in the notification area: its menu, its tooltip, and every
// message to the user as a balloon. Where the desktop has no notification
// area, the messages go to its notification service instead.
class vTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit vTrayIcon(vSender* mainWindow);
    ~vTrayIcon() override;

    void notify(const QString& message, int kind);
    // The link is ready, not on the clipboard: a click copies it.
    void offerLink(const QString& link);
    void updateToolTip();

private slots:
    void activated(QSystemTrayIcon::ActivationReason r);
    void messageClicked();
    void menuTriggered(QAction* a);

private:
    void addMenuEntry(const QString& text, int data);
    // The "Upload to" menu: the image server and every imported uploader,
    // the chosen one checked.
    void fillDestinations();
    void chooseDestination(QAction* action);
    void uploadFinished(const vUploadOutcome& outcome);
    void copyDeletionLink();
    void showBalloon(const QString& title, const QString& text, MessageIcon icon, bool offersCopy = false);
    bool canShowBalloons() const;

    vSender* mainWindow;
    QString pendingLink;
    QElapsedTimer lastToggle;
    QMenu menu;
    QMenu destinations;
    QActionGroup destinationChoice{this};
    QAction* deletionEntry = nullptr;
    QString deletionLink;
    vDesktopNotifier notifier;
};
