#include "vPreview.h"

#include "vNetworkAccessManager.h"
#include "vServerGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

vPreview::vPreview(const QString& id, QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.label->hide();
    setAttribute(Qt::WA_DeleteOnClose);
    // The program lives on in the tray with its main window hidden: closing
    // a preview then must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);

    manager = new vNetworkAccessManager(this);
    connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(finished(QNetworkReply*)));
    // Only the first download moves the bar; after a redirect it waits.
    QNetworkReply* reply = vServerGet::get(manager, "t" + vServerGet::pathSegment(id));
    connect(reply, SIGNAL(downloadProgress(qint64, qint64)), this, SLOT(progress(qint64, qint64)));
    show();
}

void vPreview::progress(qint64 received, qint64 total)
{
    // An unknown size (-1) leaves the bar where it is: every count lies
    // outside its range.
    ui.progress->setMaximum(int(total));
    ui.progress->setValue(int(received));
}

void vPreview::finished(QNetworkReply* reply)
{
    const vServerGet::Outcome outcome = vServerGet::follow(reply);
    if (outcome != vServerGet::Redirected) {
        ui.progress->hide();
        ui.label->show();
        ui.label->setPixmap(vServerGet::pictureOf(reply, outcome));
    }
    reply->deleteLater();
}
