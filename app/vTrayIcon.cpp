/*
 * Turns the program's notices into tray balloons, or into desktop notifications when balloons
 * cannot serve, and turns clicks on the icon, its menu and its messages into actions. A message
 * that offers a link stores it in pendingLink, and a click on the balloon or on the notification's
 * action copies it once. The tooltip and the "Upload to" submenu are rebuilt whenever the account
 * or the list of destinations changes. The deletion-link entry follows the last successful upload.
 */
#include "vTrayIcon.h"

#include "dropArea.h"
#include "vAccount.h"
#include "vClipboard.h"
#include "vDBusTray.h"
#include "vDestinations.h"
#include "vSender.h"
#include "vUploadService.h"

#include <QApplication>
#include <QClipboard>
#include <QLoggingCategory>

// Balloons are also written to this category (off by default), so that what
// the user was told can be followed where no notification area exists.
Q_LOGGING_CATEGORY(lcBalloon, "vsender.balloon", QtWarningMsg)

namespace {
// Passed to showMessage as its timeout in milliseconds.
const int balloonTime = 10000;
// Data of the "Last 10 images" entry, kept apart from the upload kinds 0 and 1 that menuTriggered
// passes to uploadClipboard.
const int showLastData = 3;
}

vTrayIcon::vTrayIcon(vSender* mainWindow)
    : mainWindow(mainWindow)
{
    connect(this, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(activated(QSystemTrayIcon::ActivationReason)));
    connect(this, SIGNAL(messageClicked()), this, SLOT(messageClicked()));
    connect(&menu, SIGNAL(triggered(QAction*)), this, SLOT(menuTriggered(QAction*)));
    // The notification's action counts as a balloon click, so both copy the same pending link.
    connect(&notifier, SIGNAL(actionInvoked()), this, SLOT(messageClicked()));
    connect(vNotices::instance(), &vNotices::posted, this, &vTrayIcon::notify);
    connect(vAccount::instance(), &vAccount::changed, this, &vTrayIcon::updateToolTip);

    addMenuEntry(tr("Send as JPG"), 0);
    addMenuEntry(tr("Send as PNG"), 1);
    destinations.setTitle(tr("Upload to"));
    menu.addMenu(&destinations);
    fillDestinations();
    connect(vDestinations::instance(), &vDestinations::changed, this, &vTrayIcon::fillDestinations);
    connect(&destinations, &QMenu::triggered, this, &vTrayIcon::chooseDestination);
    // Stays hidden until uploadFinished sees an upload that reports a deletion link; its action
    // has no data, so menuTriggered skips it.
    deletionEntry = menu.addAction(tr("Copy deletion link"), this, &vTrayIcon::copyDeletionLink);
    deletionEntry->setVisible(false);
    connect(vUploadService::instance(), &vUploadService::finished, this, &vTrayIcon::uploadFinished);
    addMenuEntry(tr("Last 10 images"), showLastData);

    setContextMenu(&menu);
    setIcon(mainWindow->windowIcon());
    updateToolTip();
    show();
}

vTrayIcon::~vTrayIcon()
{
    hide();
}

void vTrayIcon::addMenuEntry(const QString& text, int data)
{
    QAction* action = menu.addAction(mainWindow->windowIcon(), text);
    action->setData(data);
}

bool vTrayIcon::canShowBalloons() const
{
    // Asked each time: a panel with a notification area may come or go while
    // the program runs. A D-Bus tray's balloons offer no action: the
    // program's own notification offers copying the link.
    return (isSystemTrayAvailable() && supportsMessages() && !vDBusTray::inUse()) || !notifier.isAvailable();
}

void vTrayIcon::showBalloon(const QString& title, const QString& text, MessageIcon icon, bool offersCopy)
{
    // Newlines are escaped so that each balloon is one log line: "a\nb" is logged as "a\\nb".
    qCDebug(lcBalloon).noquote() << title + " | " + QString(text).replace('\n', "\\n");
    if (canShowBalloons())
        showMessage(title, text, icon, balloonTime);
    else
        notifier.show(title, text, icon, offersCopy ? tr("Copy link") : QString());
}

void vTrayIcon::notify(const QString& message, int kind)
{
    switch (kind) {
    case ::Uploaded:
        // Stored before the balloon shows, so a click copies the link itself and not the hint text
        // shown around it.
        pendingLink = message;
        showBalloon(tr("Screenshot was successfully uploaded"), dropArea::copyHint(message),
                    QSystemTrayIcon::Information, true);
        break;
    case ::Progress:
        if (!mainWindow->isVisible())
            showBalloon(tr("Loading..."), message, QSystemTrayIcon::NoIcon);
        break;
    case ::Error:
        showBalloon(tr("Error"), message, QSystemTrayIcon::Critical);
        break;
    case ::Information:
        showBalloon(tr("Information"), message, QSystemTrayIcon::Information);
        break;
    // Any other kind shows nothing.
    default:
        break;
    }
}

void vTrayIcon::offerLink(const QString& link)
{
    // Replaces any earlier pending link, so only the latest one is copied.
    pendingLink = link;
    showBalloon(tr("The link is ready"),
                tr("The desktop did not let the program put it on the clipboard. Click here to copy it:\n%1").arg(link),
                QSystemTrayIcon::Information, true);
}

void vTrayIcon::updateToolTip()
{
    const vAccount* account = vAccount::instance();
    const QString name = account->clientId();
    QString text = account->passkey().isEmpty() ? tr("You're %1").arg(name) : tr("You're logged in as %1").arg(name);
    const QString uploader = vDestinations::instance()->chosen();
    // An empty choice means the image server, which the tooltip does not name.
    if (!uploader.isEmpty())
        text += "\n" + tr("Uploads go to \"%1\"").arg(uploader);
    setToolTip(text);
}

void vTrayIcon::fillDestinations()
{
    // Actions the menu owns are deleted here, which also takes them out of destinationChoice, so
    // the group does not grow on each refill.
    destinations.clear();
    const QString chosen = vDestinations::instance()->chosen();
    const auto addChoice = [this](const QString& text, const QString& name, bool checked) {
        QAction* action = destinations.addAction(text);
        action->setData(name);
        action->setCheckable(true);
        action->setChecked(checked);
        // In the group, checking one destination unchecks the others.
        destinationChoice.addAction(action);
    };
    addChoice(tr("Image server"), vDestinations::serverName, chosen.isEmpty());
    for (const QString& name : vDestinations::instance()->uploaders())
        addChoice(name, name, name == chosen);
    // The chosen destination may have changed, and the tooltip names it.
    updateToolTip();
}

void vTrayIcon::chooseDestination(QAction* action)
{
    QString error;
    // The click has already moved the check mark, so a failed choice rebuilds the menu to check
    // the destination still in effect.
    if (!vDestinations::instance()->choose(action->data().toString(), &error)) {
        notify(error, ::Error);
        fillDestinations();
    }
}

void vTrayIcon::uploadFinished(const vUploadOutcome& outcome)
{
    // A failed upload keeps the previous deletion link and entry as they were.
    if (!outcome.succeeded())
        return;
    deletionLink = outcome.deletionLink;
    deletionEntry->setVisible(!deletionLink.isEmpty());
}

void vTrayIcon::copyDeletionLink()
{
    if (!deletionLink.isEmpty())
        vClipboard::setText(deletionLink);
}

// An X11 tray reports a double click; a D-Bus tray reports each click as an
// activation, so a double click there toggles once, not twice.
void vTrayIcon::activated(QSystemTrayIcon::ActivationReason r)
{
    if (!vDBusTray::inUse()) {
        if (r != QSystemTrayIcon::DoubleClick)
            return;
    } else if (r != QSystemTrayIcon::Trigger
               || (lastToggle.isValid() && lastToggle.elapsed() < QApplication::doubleClickInterval())) {
        return;
    }
    lastToggle.start();
    if (mainWindow->isVisible())
        mainWindow->hide();
    else
        mainWindow->restore();
}

void vTrayIcon::messageClicked()
{
    // Balloons without a link, such as errors, leave nothing to copy.
    if (pendingLink.isEmpty())
        return;
    vClipboard::setText(pendingLink);
    // Cleared so that clicking a later balloon without a link does not copy this link again.
    pendingLink.clear();
}

void vTrayIcon::menuTriggered(QAction* a)
{
    // The entries of the submenus and the deletion link carry no number.
    if (a->data().type() != QVariant::Int)
        return;
    // Data 0 and 1 are the JPG and PNG entries, handed on to uploadClipboard as the kind.
    const int kind = a->data().toInt();
    if (kind == showLastData)
        mainWindow->showLast();
    else
        vUploadService::instance()->uploadClipboard(kind);
}
