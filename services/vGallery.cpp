#include "vGallery.h"

#include "vImageServer.h"
#include "vSender.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

QByteArray formField(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

// The body of a finished request as text, up to its first NUL byte; a null
// string when the request failed or the server answered with an HTTP error.
QString answerOf(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return QString();
    QByteArray body = reply->readAll();
    const int end = body.indexOf('\0');
    if (end >= 0)
        body.truncate(end);
    return QString::fromUtf8(body);
}

} // namespace

vGallery::vGallery(vSender* mainWindow)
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

    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &vGallery::finished);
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
        warn("Name can't be empty.");
        return;
    }
    const QString description = ui.descEdit->toPlainText();
    if (description.isEmpty()) {
        warn("Description can't be empty.");
        return;
    }

    setWaiting(ui.createButton, true);
    QNetworkRequest request(QUrl(vImageServer::url("gallery.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
    const QByteArray body = "n=" + formField(name) + "&d=" + formField(description) + "&p="
                            + formField(mainWindow->getPasskey());
    manager->post(request, body);
}

void vGallery::on_useButton_clicked()
{
    if (ui.idEdit->text().isEmpty()) {
        warn("ID can't be empty.");
        return;
    }

    setWaiting(ui.useButton, true);
    const QString query = "gallery.php?i=" + QString::fromLatin1(QUrl::toPercentEncoding(enteredId())) + "&d=1";
    manager->get(QNetworkRequest(QUrl(vImageServer::url(query))));
}

void vGallery::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString answer = answerOf(reply);

    if (!ui.nameEdit->text().isEmpty()) {
        if (answer.size() == galleryIdLength) {
            emit selected(answer);
            reject();
            return;
        }
        setWaiting(ui.createButton, false);
        fail("Unknown error.");
    } else if (!ui.idEdit->text().isEmpty()) {
        if (answer.isEmpty()) {
            setWaiting(ui.useButton, false);
            fail("Unknown error.");
        } else if (answer.size() == errorAnswerLength) {
            setWaiting(ui.useButton, false);
            fail("Gallery's id isn't correct.");
        } else {
            emit selected(enteredId());
            reject();
        }
    }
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
