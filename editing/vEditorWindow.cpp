/*
 * Static helpers shared by the editor windows. takePicture tries three sources in turn: the
 * clipboard's image, then the first file the clipboard names, then an asynchronous screenshot tied
 * to the window as context. present and letterOf deal with showing the window and reading keys.
 * copy and upload both hand their result on through the clipboard.
 */
#include "vEditorWindow.h"

#include "vClipboard.h"
#include "vDesktopManager.h"
#include "vGlobalHotKey.h"
#include "vKeyboard.h"
#include "vNotices.h"
#include "vUploadService.h"
#include "vWindowPlacement.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

namespace {

QPixmap pictureOfCopiedFile()
{
    const QMimeData* mime = vClipboard::mimeData();
    // Only the first URL counts; a URL that is not local gives an empty path below, so a null
    // picture is returned without any notice.
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return QPixmap();
    const QString file = mime->urls().first().toLocalFile();
    QPixmap picture;
    // The notice appears only for a named file that fails to load.
    if (!file.isEmpty() && !picture.load(file))
        vNotices::inform(vEditorWindow::tr("Not a picture: %1").arg(file));
    return picture;
}

} // namespace

void vEditorWindow::takePicture(QWidget* window, const std::function<void(const QPixmap&)>& use)
{
    const QMimeData* mime = vClipboard::mimeData();
    // Without image data the variant holds no image, so the picture is null and the next source is
    // tried.
    QPixmap picture = mime ? QPixmap::fromImage(qvariant_cast<QImage>(mime->imageData())) : QPixmap();
    if (picture.isNull())
        picture = pictureOfCopiedFile();
    // The window is the grab's context, so the answer is dropped once the window is gone.
    if (picture.isNull())
        vDesktopManager::instance()->grabScreenshot(window, use);
    else
        use(picture);
}

void vEditorWindow::present(QWidget* window)
{
    vDesktopManager* desktop = vDesktopManager::instance();
    vWindowPlacement::putOnScreen(window, desktop->screenForScreenshot());
    window->showMaximized();
    vWindowPlacement::bringForward(window);
}

char vEditorWindow::letterOf(const QKeyEvent* event, const char* letters)
{
    const uint key = vKeyboard::virtualKey(event);
    for (const char* letter = letters; *letter; ++letter) {
        // Keys are compared by virtual key code, so with letters "xyz" pressing the key of y
        // returns 'y' regardless of the character it types.
        if (key == vGlobalHotKey::virtualKeyOf(QChar(*letter)))
            return *letter;
    }
    return 0;
}

void vEditorWindow::copy(const QPixmap& picture)
{
    vClipboard::setImage(picture.toImage());
}

void vEditorWindow::upload(const QPixmap& picture, int kind)
{
    copy(picture);
    // The upload is read from the clipboard, which is why copy comes first.
    vUploadService::instance()->uploadClipboard(kind);
}
