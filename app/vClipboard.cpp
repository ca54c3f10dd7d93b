#include "vClipboard.h"

#include "vClipboardPicture.h"
#include "vDesktopSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

void vClipboard::setText(const QString& text)
{
    withdrawOwnContent();
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void vClipboard::setImage(const QImage& image)
{
    withdrawOwnContent();
    vClipboardPicture::copy(image);
}

void vClipboard::withdrawOwnContent()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (vDesktopSession::current() == vDesktopSession::Portal && clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
}
