/*
 * Turns the main window's label into a drop target that shows the size of dragged files and passes
 * dropped files on through the changed signal. One file goes out at once, and so do several when
 * the upload service sends them separately. Several files dropped by an authorized user are sorted
 * oldest first, and a vGallery asks which gallery to use. Each finished() from the parent window
 * then moves on to the next file until finishGallery puts the gallery's link on the clipboard. The
 * busy flag, the pending list, uploadedCount and awaitingGalleryResult carry that sequence between
 * the slots.
 */
#include "dropArea.h"

#include "vAccount.h"
#include "vClipboard.h"
#include "vGallery.h"
#include "vImageServer.h"
#include "vNotices.h"
#include "vUploadService.h"
#include "vSender.h"

#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

dropArea::dropArea(vSender* parent)
    : QLabel(parent)
    , mainWindow(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    QFont bold = font();
    bold.setPointSize(20);
    bold.setWeight(QFont::DemiBold);
    setFont(bold);
    setAcceptDrops(true);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setBlurRadius(15);
    glow->setColor(QColor("white"));
    glow->setOffset(0, 0);
    setGraphicsEffect(glow);
    setStatus(idleText());
    // The string-based connection is checked only at run time. It is what lets gallery uploads
    // move on when the window reports that an upload has finished.
    connect(parent, SIGNAL(finished()), this, SLOT(uploadFinished()));
}

// Status texts may come from a server: shown as plain text, never as markup.
void dropArea::setStatus(const QString& text)
{
    setText(text);
}

void dropArea::setBusy(bool on)
{
    // uploadsStarted counts every setBusy(true); uploadNextOfGallery compares it before and after
    // emitting changed to tell whether an upload began.
    busy = on;
    if (on)
        ++uploadsStarted;
    else
        setStatus(idleText());
}

bool dropArea::isBusy() const
{
    return busy;
}

QString dropArea::sizeText(qint64 total)
{
    // The thresholds are strict and the shifts round down: 1536 bytes gives 1536 >> 10 = 1 and
    // shows as "1 KiB", while exactly 1024 bytes shows as 1024 Bytes.
    if (total > 1073741824)
        return tr("%1\nGiB").arg(total >> 30);
    if (total > 1048576)
        return tr("%1\nMiB").arg(total >> 20);
    if (total > 1024)
        return tr("%1\nKiB").arg(total >> 10);
    return tr("%n\nBytes", nullptr, int(total));
}

QString dropArea::idleText()
{
    return tr("drop\nhere");
}

QString dropArea::copyHint(const QString& link)
{
    return tr("Click here for copy link to clipboard\n%1").arg(link);
}

void dropArea::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}

void dropArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Leaving the drag unaccepted refuses the drop, so nothing can be dropped while the area is
    // busy. Only the first URL has to be a local file, but the sizes of all of them are summed.
    if (busy || !event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!QFileInfo(urls.first().toLocalFile()).isFile())
        return;
    qint64 total = 0;
    for (const QUrl& url : urls)
        total += QFileInfo(url.toLocalFile()).size();
    setStatus(sizeText(total));
    event->acceptProposedAction();
}

void dropArea::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void dropArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    setStatus(idleText());
    event->accept();
}

QList<QUrl> dropArea::sortedOldestFirst(QList<QUrl> urls)
{
    // stable_sort keeps the dropped order among files that have the same modification time.
    std::stable_sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) {
        return QFileInfo(a.toLocalFile()).lastModified() < QFileInfo(b.toLocalFile()).lastModified();
    });
    return urls;
}

void dropArea::dropEvent(QDropEvent* event)
{
    setStatus("...");
    pending.clear();
    uploadedCount = 0;
    awaitingGalleryResult = false;
    galleryChosen = false;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    if (urls.size() >= 2 && vUploadService::sendsFilesSeparately()) {
        QStringList paths;
        for (const QUrl& url : urls)
            paths << url.toLocalFile();
        vUploadService::instance()->uploadFiles(paths);
    } else if (urls.size() >= 2 && vAccount::instance()->isAuthorized()) {
        // busy is set directly rather than through setBusy, so uploadsStarted does not count the
        // wait for the gallery choice.
        pending = sortedOldestFirst(urls);
        busy = true;
        vUploadService::instance()->hold(true);
        gallery = new vGallery(mainWindow);
        connect(gallery, SIGNAL(selected(const QString&)), this, SLOT(gallerySelected(const QString&)));
        connect(gallery, SIGNAL(rejected()), this, SLOT(galleryClosed()));
    } else {
        emit changed(urls.first().toLocalFile(), QString());
    }
    event->acceptProposedAction();
}

void dropArea::gallerySelected(const QString& id)
{
    galleryId = id;
    galleryChosen = true;
    uploadNextOfGallery();
}

void dropArea::galleryClosed()
{
    // Once a gallery is chosen its uploads own the busy flag until they end.
    if (galleryChosen)
        return;
    busy = false;
    vUploadService::instance()->hold(false);
    setStatus(idleText());
}

void dropArea::uploadNextOfGallery()
{
    awaitingGalleryResult = true;
    const int startedBefore = uploadsStarted;
    emit changed(pending[uploadedCount].toLocalFile(), galleryId);
    // A file that cannot be read starts no upload; the sequence ends there.
    if (uploadsStarted == startedBefore) {
        stopGallery();
        busy = false;
        setStatus(idleText());
    }
}

void dropArea::stopGallery()
{
    vUploadService::instance()->hold(false);
    awaitingGalleryResult = false;
    pending.clear();
    uploadedCount = 0;
}

void dropArea::uploadFinished()
{
    // Only the results of the gallery's own uploads advance it.
    if (!awaitingGalleryResult)
        return;
    awaitingGalleryResult = false;
    ++uploadedCount;
    // Example with three files: the finishes raise uploadedCount to 1, then 2, then 3. The third
    // is no longer below pending.size(), so it ends the gallery.
    if (uploadedCount < pending.size())
        uploadNextOfGallery();
    else
        finishGallery();
}

void dropArea::finishGallery()
{
    const QString link = vImageServer::galleryLink(galleryId);
    vClipboard::setText(link);
    setStatus(tr("OK"));
    setToolTip(copyHint(link));
    vNotices::inform(copyHint(link));
    mainWindow->setLastLink(link);
    stopGallery();
}
