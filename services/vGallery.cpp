#include "vGallery.h"

#include "vAccount.h"
#include "vBoundedFetch.h"
#include "vImageServer.h"
#include "vNetworkAccessManager.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace {

const int galleryIdLength = 32;
// The server's "E:n" answers are three characters long.
const int errorAnswerLength = 3;

void setWidgetsVisible(QLayout* layout, bool visible)
{
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            widget->setVisible(visible);
    }
}

// Created ids go into links and upload forms: letters and digits only.
bool isGalleryId(const QString& answer)
{
    static const QRegularExpression id("^[A-Za-z0-9]{32}$");
    return id.match(answer).hasMatch();
}

QByteArray formField(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

// The body of a finished request as text, up to its first NUL byte; a null
// string when the request failed, the server answered with an HTTP error or
// the answer was too long or too slow.
QString answerOf(const vBoundedFetch* fetch)
{
    if (!fetch->arrived() || fetch->status() < 200 || fetch->status() > 299)
        return QString();
    QByteArray body = fetch->body();
    const int end = body.indexOf('\0');
    if (end >= 0)
        body.truncate(end);
    return QString::fromUtf8(body);
}

} // namespace

vGallery::vGallery(QWidget* mainWindow)
    : QDialog(mainWindow)
    , mainWindow(mainWindow)
{
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWidgetsVisible(ui.selectLayout, false);
    setWidgetsVisible(ui.newLayout, false);
    setWidgetsVisible(ui.useLayout, false);
    show();
    switchTo(ui.selectLayout);

    manager = new vNetworkAccessManager(this);
}

void vGallery::switchTo(QLayout* layout)
{
    if (currentLayout)
        setWidgetsVisible(currentLayout, false);
    currentLayout = layout;
    setWidgetsVisible(currentLayout, true);
    adjustSize();
}

void vGallery::on_createNew_clicked()
{
    switchTo(ui.newLayout);
}

void vGallery::on_useLegacy_clicked()
{
    switchTo(ui.useLayout);
}

void vGallery::on_createButton_clicked()
{
    const QString name = ui.nameEdit->text();
    if (name.isEmpty()) {
        warn(tr("Name can't be empty."));
        return;
    }
    const QString description = ui.descEdit->toPlainText();
    if (description.isEmpty()) {
        warn(tr("Description can't be empty."));
        return;
    }

    setWaiting(ui.createButton, true);
    QNetworkRequest request(vImageServer::requestUrl("gallery.php"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
    const QByteArray body = "n=" + formField(name) + "&d=" + formField(description) + "&p="
                            + formField(vAccount::instance()->passkey());
    watch(vBoundedFetch::post(manager, request, body, vBoundedFetch::Answer, this));
}

void vGallery::on_useButton_clicked()
{
    if (ui.idEdit->text().isEmpty()) {
        warn(tr("ID can't be empty."));
        return;
    }

    setWaiting(ui.useButton, true);
    const QString query = "gallery.php?i=" + QString::fromLatin1(QUrl::toPercentEncoding(enteredId())) + "&d=1";
    watch(vBoundedFetch::get(manager, vImageServer::requestUrl(query), vBoundedFetch::Answer,
                             vBoundedFetch::KeepRedirects, this));
}

void vGallery::finished(vBoundedFetch* fetch)
{
    fetch->deleteLater();
    const QString answer = answerOf(fetch);

    if (!ui.nameEdit->text().isEmpty()) {
        if (isGalleryId(answer)) {
            emit selected(answer);
            reject();
            return;
        }
        setWaiting(ui.createButton, false);
        fail(tr("Unknown error."));
    } else if (!ui.idEdit->text().isEmpty()) {
        if (answer.isEmpty()) {
            setWaiting(ui.useButton, false);
            fail(tr("Unknown error."));
        } else if (answer.size() == errorAnswerLength) {
            setWaiting(ui.useButton, false);
            fail(tr("Gallery's id isn't correct."));
        } else {
            emit selected(enteredId());
            reject();
        }
    }
}

void vGallery::watch(vBoundedFetch* fetch)
{
    connect(fetch, &vBoundedFetch::finished, this, [this, fetch] { finished(fetch); });
}

// A pasted gallery link ends with the id, so only its last characters count.
QString vGallery::enteredId() const
{
    return ui.idEdit->text().right(galleryIdLength);
}

// While a request runs its button is disabled and the texts it was built from
// stay as sent, so the answer is judged against what the server saw.
void vGallery::setWaiting(QPushButton* button, bool waiting)
{
    button->setEnabled(!waiting);
    ui.nameEdit->setReadOnly(waiting);
    ui.descEdit->setReadOnly(waiting);
    ui.idEdit->setReadOnly(waiting);
}

void vGallery::warn(const QString& text)
{
    QMessageBox::warning(mainWindow, "", text);
}

void vGallery::fail(const QString& text)
{
    QMessageBox::critical(mainWindow, "", text);
}
