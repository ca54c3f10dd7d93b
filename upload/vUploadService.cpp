/*
 * Gathers clipboard content, pictures the program made, single files, series of files and raw
 * bytes into send(), which builds one destination per upload and waits for its done signal.
 * Clipboard and program pictures are first encoded on a worker thread, with busy set until the
 * bytes return through uploadData(). Uploads are taken only between open() and close(), and every
 * destination is built with transfers, the object close() deletes. For a series, done() starts the
 * next file and gathers the links, so a series that got going ends in one finished().
 */
#include "vUploadService.h"

#include "vClipboard.h"
#include "vClipboardPicture.h"
#include "vCurlPost.h"
#include "vCustomDestination.h"
#include "vDesktopSession.h"
#include "vDestinations.h"
#include "vImageServerDestination.h"
#include "vPngEncoder.h"
#include "vSaveToFileDestination.h"
#include "vSettings.h"
#include "vTiming.h"
#include "vUploadItem.h"
#include "vUploadRequest.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QMimeData>
#include <QUrl>
#include <QtConcurrent>

namespace {

// A clipboard picture encoded for upload; empty bytes with picture false
// when the clipboard's file turned out to be no picture.
struct EncodedPicture
{
    QByteArray bytes;
    // Stays true when decoding worked but no bytes came out, so the GUI side says the picture is
    // too large to send rather than that there is none.
    bool picture = true;
};

// Runs on a worker thread: decodes the file another program offered (a large
// one takes seconds) unless the picture is at hand, then encodes it.
EncodedPicture encodePicture(const QImage& image, const QByteArray& file, bool jpeg)
{
    vTiming::mark("encoding on the worker");
    const QImage picture = file.isNull() ? image : QImage::fromData(file);
    if (picture.isNull())
        return {QByteArray(), false};
    if (!jpeg) {
        const QByteArray png = vPngEncoder::encode(picture);
        vTiming::mark("encoded");
        return {png, true};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // -1 keeps the JPEG writer's default quality; a failed save leaves bytes empty, which is then
    // reported as a picture too large to send.
    picture.save(&buffer, "JPEG", -1);
    return {bytes, true};
}

// When on, destinationFor() saves every upload to a folder, gallery uploads included, and files
// are not sent separately.
bool savesToFile()
{
    return vSettings::instance()->getBool("s2fEnabled", false);
}

} // namespace

vUploadService* vUploadService::instance()
{
    static vUploadService* const service = new vUploadService;
    return service;
}

void vUploadService::open()
{
    accepting = true;
    // transfers is a QPointer, null again once close() deleted it, so each open() after a close()
    // gets a fresh one.
    if (!transfers)
        transfers = new QObject(this);
}

void vUploadService::close()
{
    accepting = false;
    questions = nullptr;
    // Deleting transfers abandons the destinations in flight; when it is already null the delete
    // does nothing.
    delete transfers;
    busy = false;
    held = false;
    series.clear();
    seriesLinks.clear();
}

bool vUploadService::sendsFilesSeparately()
{
    return !savesToFile() && !vDestinations::instance()->chosen().isEmpty();
}

QString vUploadService::formatOfFile(const QString& path)
{
    // For example "/tmp/Shot.JPG" gives "jpg" and so "jpeg"; "a.tar.gz" gives "gz"; a name without
    // a dot is taken whole, so "README" gives "readme"; "file." or "x.$$" keep nothing and give
    // "bin".
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    QString format;
    for (QChar c : name.mid(name.lastIndexOf('.') + 1).toLower()) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            format += c;
    }
    if (format == "jpg")
        return "jpeg";
    return format.isEmpty() ? QString("bin") : format;
}

void vUploadService::uploadClipboard(int kind)
{
    if (!accepting || isBusy())
        return;
    const QMimeData* mime = vClipboard::mimeData();
    // A copied local file wins over any picture and is sent as a file, whatever kind asks for.
    if (mime && mime->hasUrls() && mime->urls().first().isLocalFile()) {
        uploadFile(mime->urls().first().toLocalFile());
        return;
    }
    if (kind != Jpeg && kind != Png && kind != PngAutoConvert)
        return;

    // Another program's PNG file is taken as it is and decoded on the worker
    // thread; any picture is refused by its header when it announces too much.
    QImage image;
    QByteArray file;
    QString problem;
    if (!vClipboard::ownsContent() && mime && mime->hasFormat("image/png")) {
        file = mime->data("image/png");
        problem = vClipboardPicture::sizeProblem(file);
    } else {
        image = vClipboardPicture::read(mime, &problem);
    }
    if (!problem.isEmpty() || (image.isNull() && file.isEmpty())) {
        emit refused(problem.isEmpty() ? tr("The clipboard holds no picture") : problem);
        return;
    }
    uploadEncoded(image, file, kind);
}

void vUploadService::uploadPicture(const QImage& picture, int kind)
{
    // Outside a Portal session the picture travels through the clipboard, so uploadClipboard()
    // finds it as the program's own content; in a Portal session accepting is checked only later
    // by send(), once encoding is done.
    if (vDesktopSession::current() != vDesktopSession::Portal) {
        vClipboard::setImage(picture);
        vTiming::mark("picture on the clipboard");
        uploadClipboard(kind);
    } else if (!isBusy()) {
        uploadEncoded(picture, QByteArray(), kind);
    }
}

void vUploadService::uploadEncoded(const QImage& image, const QByteArray& file, int kind)
{
    const bool jpeg = kind == Jpeg;
    // Seconds since the epoch: two pictures sent within the same second get the same name.
    const QString stamp = QString::number(QDateTime::currentDateTime().toSecsSinceEpoch());
    const QString fileName = stamp + (jpeg ? ".jpg" : ".png");
    const bool autoConvert = kind == PngAutoConvert;
    // Large pictures take a while to decode and encode: do it off the GUI
    // thread, busy meanwhile so that nothing else starts.
    busy = true;
    emit busyChanged(true);
    auto* encoding = new QFutureWatcher<EncodedPicture>(this);
    connect(encoding, &QFutureWatcherBase::finished, this, [=] {
        vTiming::mark("back on the GUI thread");
        // deleteLater() only takes effect back in the event loop, so result() on the next line
        // still reads a live watcher.
        encoding->deleteLater();
        const EncodedPicture encoded = encoding->result();
        if (encoded.bytes.isEmpty()) {
            busy = false;
            emit busyChanged(false);
            emit refused(encoded.picture ? tr("The picture is too large to send") : tr("The clipboard holds no picture"));
            return;
        }
        // busy stays set through the hand-off; send() keeps it, or clears it when close() came
        // meanwhile, and done() clears it at the end.
        uploadData(encoded.bytes, jpeg ? "jpeg" : "png", fileName, QString(), autoConvert);
    });
    vTiming::mark("handing over to the worker");
    encoding->setFuture(QtConcurrent::run(encodePicture, image, file, jpeg));
    // The first upload loads libcurl; meanwhile is the time for it.
    vCurlPost::prepare();
}

bool vUploadService::uploadFile(const QString& path, const QString& gallery)
{
    QString problem;
    return uploadOpened(vUploadRequest::openFile(path, &problem), problem, path, gallery);
}

bool vUploadService::uploadOpened(const QSharedPointer<QFile>& source, const QString& problem, const QString& path,
                                  const QString& gallery)
{
    if (!source) {
        emit refused(problem);
        return false;
    }
    const QString fileName = path.mid(path.lastIndexOf('/') + 1);
    send(vUploadItem(source, formatOfFile(fileName), fileName), gallery, false);
    return true;
}

void vUploadService::uploadFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    series = paths;
    seriesLinks.clear();
    sendNextOfSeries();
}

bool vUploadService::sendNextOfSeries()
{
    QString problem;
    const QString path = series.takeFirst();
    const QSharedPointer<QFile> file = vUploadRequest::openFile(path, &problem);
    if (file)
        return uploadOpened(file, problem, path);
    // Links already gathered mean earlier files went out and started() was told, so the series
    // ends as a failed result through finished(); with nothing sent yet the user is only refused.
    const bool begun = !seriesLinks.isEmpty();
    series.clear();
    seriesLinks.clear();
    if (begun) {
        busy = false;
        emit finished(vUploadOutcome::failure("E:" + problem));
    } else {
        emit refused(problem);
    }
    return false;
}

void vUploadService::uploadData(const QByteArray& data, const QString& format, const QString& fileName,
                                const QString& gallery, bool autoConvert)
{
    send(vUploadItem(data, format, fileName), gallery, autoConvert);
}

vUploadDestination* vUploadService::destinationFor(const QString& gallery, bool autoConvert, QString* problem)
{
    // Order decides: save to file wins even for gallery uploads, a chosen custom destination takes
    // only uploads outside a gallery, and everything else goes to the image server.
    if (savesToFile())
        return new vSaveToFileDestination(transfers);
    // Galleries live on the image server.
    if (gallery.isEmpty() && !vDestinations::instance()->chosen().isEmpty()) {
        vCustomUploader uploader;
        if (!vDestinations::instance()->chosenUploader(&uploader, problem))
            return nullptr;
        return new vCustomDestination(uploader, questions, transfers);
    }
    return new vImageServerDestination(gallery, autoConvert, transfers);
}

void vUploadService::send(const vUploadItem& item, const QString& gallery, bool autoConvert)
{
    // An encoding that finishes after close() ends here, clearing busy without any signal.
    if (!accepting) {
        busy = false;
        return;
    }
    busy = true;
    // started() comes before a destination exists, so a destination that cannot be built still
    // pairs it with finished().
    emit started();
    QString problem;
    vUploadDestination* destination = destinationFor(gallery, autoConvert, &problem);
    if (!destination) {
        done(nullptr, item, vUploadOutcome::failure(problem));
        return;
    }
    connect(destination, &vUploadDestination::progress, this, &vUploadService::progress);
    connect(destination, &vUploadDestination::transferStarted, this, &vUploadService::transferStarted);
    connect(destination, &vUploadDestination::done, this,
            [this, destination, item](const vUploadOutcome& outcome) { done(destination, item, outcome); });
    destination->send(item);
}

void vUploadService::done(vUploadDestination* destination, const vUploadItem& item, vUploadOutcome outcome)
{
    if (destination)
        destination->deleteLater();
    if (item.file())
        outcome.sentFile = item.file()->fileName();
    else
        outcome.sentData = item.data();
    // Example with files a, b, c: a succeeds and b starts with series [c]; b succeeds, links [La,
    // Lb], and c starts with series empty; c's success falls through below, and the link becomes
    // La, Lb and Lc on three lines.
    if (!series.isEmpty() && outcome.succeeded()) {
        seriesLinks << outcome.link;
        sendNextOfSeries();
        return;
    }
    vUploadOutcome result = outcome;
    // A failure in the middle of a series drops the links gathered so far: the result is the
    // failing outcome alone.
    if (!seriesLinks.isEmpty() && outcome.succeeded()) {
        seriesLinks << outcome.link;
        result.link = seriesLinks.join('\n');
    }
    series.clear();
    seriesLinks.clear();
    busy = false;
    emit finished(result);
}
