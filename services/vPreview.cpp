#include "vPreview.h"

#include "vNetworkAccessManager.h"
#include "vServerGet.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

vPreview::vPreview(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.label->hide();
    setAttribute(Qt::WA_DeleteOnClose);
    // The program lives on in the tray with its main window hidden: closing
    // a preview then must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);
}

vPreview::vPreview(const QString& id, QWidget* parent, Source source)
    : vPreview(parent)
{
    if (source == SavedFile) {
        // There is nothing on the server: the file itself is shown.
        showPicture(savedPicture(id, ui.label->baseSize()));
    } else {
        manager = new vNetworkAccessManager(this);
        fetch(source == Link ? vBoundedFetch::get(manager, QUrl(id), vBoundedFetch::Picture,
                                                  vBoundedFetch::FollowRedirects, this)
                             : vServerGet::get(manager, "t" + vServerGet::pathSegment(id), vBoundedFetch::Picture,
                                               this));
    }
    show();
}

vPreview* vPreview::ofSentPicture(const QByteArray& encoded, QWidget* parent)
{
    auto* preview = new vPreview(parent);
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    preview->showPicture(vBoundedFetch::pictureFrom(&buffer, preview->ui.label->baseSize()));
    preview->show();
    return preview;
}

void vPreview::fetch(vBoundedFetch* fetch)
{
    connect(fetch, &vBoundedFetch::finished, this, [this, fetch] { finished(fetch); });
    // Only the first download moves the bar; after a redirect it waits.
    connect(fetch, &vBoundedFetch::downloadProgress, this, &vPreview::progress);
}

void vPreview::progress(qint64 received, qint64 total)
{
    // An unknown size (-1) leaves the bar where it is: every count lies
    // outside its range.
    ui.progress->setMaximum(int(total));
    ui.progress->setValue(int(received));
}

void vPreview::finished(vBoundedFetch* fetch)
{
    showPicture(fetch->picture());
    fetch->deleteLater();
}

void vPreview::showPicture(const QImage& picture)
{
    ui.progress->hide();
    ui.label->show();
    ui.label->setPixmap(QPixmap::fromImage(picture));
}

// Only a regular file no larger than a preview from the server is read: a
// path that now names a device, a pipe or a huge file shows nothing.
QImage vPreview::savedPicture(const QString& path, const QSize& fitInto)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > vBoundedFetch::capOf(vBoundedFetch::Picture))
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return vBoundedFetch::pictureFrom(&file, fitInto);
}
