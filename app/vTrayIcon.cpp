#include "vTrayIcon.h"

#include "dropArea.h"
#include "vAccount.h"
#include "vClipboard.h"
#include "vDBusTray.h"
#include "vSender.h"
#include "vUploadService.h"

#include <QApplication>
#include <QClipboard>
#include <QLoggingCategory>

// Balloons are also written to this category (off by default), so that what
// the user was told can be followed where no notification area exists.
Q_LOGGING_CATEGORY(lcBalloon, "vsender.balloon", QtWarningMsg)

namespace {
const int balloonTime = 10000;
const int showLastData = 3;
}

vTrayIcon::vTrayIcon(vSender* mainWindow)
    : mainWindow(mainWindow)
{
    connect(this, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(activated(QSystemTrayIcon::ActivationReason)));
    connect(this, SIGNAL(messageClicked()), this, SLOT(messageClicked()));
    connect(&menu, SIGNAL(triggered(QAction*)), this, SLOT(menuTriggered(QAction*)));
    connect(&notifier, SIGNAL(actionInvoked()), this, SLOT(messageClicked()));
    connect(vNotices::instance(), &vNotices::posted, this, &vTrayIcon::notify);
    connect(vAccount::instance(), &vAccount::changed, this, &vTrayIcon::updateToolTip);

    addMenuEntry(tr("Send as JPG"), 0);
    addMenuEntry(tr("Send as PNG"), 1);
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
    default:
        break;
    }
}

void vTrayIcon::offerLink(const QString& link)
{
    pendingLink = link;
    showBalloon(tr("The link is ready"),
                tr("The desktop did not let the program put it on the clipboard. Click here to copy it:\n%1").arg(link),
                QSystemTrayIcon::Information, true);
}

void vTrayIcon::updateToolTip()
{
    const vAccount* account = vAccount::instance();
    const QString name = account->clientId();
    setToolTip(account->passkey().isEmpty() ? tr("You're %1").arg(name) : tr("You're logged in as %1").arg(name));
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
    if (pendingLink.isEmpty())
        return;
    vClipboard::setText(pendingLink);
    pendingLink.clear();
}

void vTrayIcon::menuTriggered(QAction* a)
{
    const int kind = a->data().toInt();
    if (kind == showLastData)
        mainWindow->showLast();
    else
        vUploadService::instance()->uploadClipboard(kind);
}
