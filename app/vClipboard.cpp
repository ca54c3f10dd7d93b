#include "vClipboard.h"

#include "vClipboardOwner.h"
#include "vPngMimeData.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void vClipboard::prepare()
{
    vClipboardOwner::instance();
}

void vClipboard::setText(const QString& text)
{
    auto* content = new QMimeData;
    content->setText(text);
    setContent(content);
}

void vClipboard::setImage(const QImage& image)
{
    setContent(new vPngMimeData(image));
}

void vClipboard::setContent(QMimeData* content)
{
    if (vClipboardOwner* owner = vClipboardOwner::instance())
        owner->setContent(content);
    else
        QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
}

const QMimeData* vClipboard::mimeData()
{
    vClipboardOwner* owner = vClipboardOwner::instance();
    if (owner && owner->content())
        return owner->content();
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

bool vClipboard::ownsContent()
{
    vClipboardOwner* owner = vClipboardOwner::instance();
    return owner ? owner->content() != nullptr : QGuiApplication::clipboard()->ownsClipboard();
}
