/*
 * Sends clipboard content to vClipboardOwner when its instance exists and to Qt's clipboard
 * otherwise, and reads it back in that order.
 */
#include "vClipboard.h"

#include "vClipboardOwner.h"
#include "vPngMimeData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

void vClipboard::prepare()
{
    vClipboardOwner::instance();
}

namespace {

QMimeData* textContent(const QString& text)
{
    auto* content = new QMimeData;
    content->setText(text);
    return content;
}

} // namespace

void vClipboard::setText(const QString& text)
{
    setContent(textContent(text));
}

void vClipboard::setText(const QString& text, QObject* context, const std::function<void(bool)>& told)
{
    const int number = setContent(textContent(text));
    vClipboardOwner* owner = vClipboardOwner::instance();
    // Without an owner, Qt's clipboard took the text, so the caller is told at once that it is on
    // the clipboard.
    if (!owner) {
        told(true);
        return;
    }
    // The connection is shared so the lambda can disconnect itself. A lower number belongs to
    // earlier content; a higher one means newer content replaced this text, so told is then never
    // called.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(owner, &vClipboardOwner::settled, context, [=](int settled, bool taken) {
        if (settled < number)
            return;
        QObject::disconnect(*connection);
        if (settled == number)
            told(taken);
    });
}

void vClipboard::setImage(const QImage& image)
{
    setContent(new vPngMimeData(image));
}

int vClipboard::setContent(QMimeData* content)
{
    if (vClipboardOwner* owner = vClipboardOwner::instance())
        return owner->setContent(content);
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    return 0;
}

const QMimeData* vClipboard::mimeData()
{
    vClipboardOwner* owner = vClipboardOwner::instance();
    if (owner && owner->content())
        return owner->content();
    // The owner's own content wins, then other programs' content it could read, and only then Qt's
    // clipboard.
    if (const QMimeData* others = owner ? owner->othersContent() : nullptr)
        return others;
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

bool vClipboard::ownsContent()
{
    vClipboardOwner* owner = vClipboardOwner::instance();
    return owner ? owner->content() != nullptr : QGuiApplication::clipboard()->ownsClipboard();
}
