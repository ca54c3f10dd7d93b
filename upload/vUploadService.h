#pragma once

#include "vUploadOutcome.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

class QFile;
class vUploadDestination;
class vUploadItem;
class vUploaderQuestions;

// How a clipboard picture is encoded for upload.
enum UploadKind { Jpeg = 0, Png = 1, PngAutoConvert = 2 };

// Every upload of the program goes through here: a picture, the clipboard's
// content or a file goes to the chosen destination (the image server, a
// custom uploader, or a folder while save to file is on), one at a time.
// What happens is told by signals; the main window shows it.
class vUploadService : public QObject
{
    Q_OBJECT

public:
    static vUploadService* instance();

    // Uploads are taken between open() and close(); close() also abandons
    // the ones in flight.
    void open();
    void close();

    // An upload is being prepared or sent, or a series of them is about to
    // begin: the clipboard's content is not taken now.
    bool isBusy() const { return busy || held; }
    // Keeps the service busy while a series of uploads is being set up.
    void hold(bool on) { held = on; }

    // Asks the questions of custom uploaders; none (null) takes every
    // default.
    void setQuestions(vUploaderQuestions* asker) { questions = asker; }

    // The clipboard's first copied file, else its picture, encoded as kind.
    void uploadClipboard(int kind);
    // A picture the program made: through the clipboard as the clipboard's
    // picture, except in a Wayland session, where a compositor takes one new
    // clipboard content per input event and the link must win.
    void uploadPicture(const QImage& picture, int kind);
    // A file, into a gallery on the image server when gallery is not empty.
    // False, with refused() told, when it cannot be opened.
    bool uploadFile(const QString& path, const QString& gallery = QString());
    // The same for a file opened already, or why it could not be.
    bool uploadOpened(const QSharedPointer<QFile>& source, const QString& problem, const QString& path,
                      const QString& gallery = QString());
    // Several files one after the other; at the end their links, one per
    // line, make one result. A failure ends the series.
    void uploadFiles(const QStringList& paths);
    void uploadData(const QByteArray& data, const QString& format, const QString& fileName,
                    const QString& gallery = QString(), bool autoConvert = false);

    // Whether several dropped files go one by one to the destination rather
    // than into a gallery of the image server.
    static bool sendsFilesSeparately();

signals:
    // A picture is being encoded, or that failed.
    void busyChanged(bool busy);
    // Nothing was sent: the user is told why.
    void refused(const QString& message);
    // An upload or a save has begun.
    void started();
    void transferStarted();
    void progress(qint64 sent, qint64 total);
    void finished(const vUploadOutcome& outcome);

private:
    vUploadService() = default;

    // The upload format of a file: its extension, lower case, letters and
    // digits only, with "jpg" spelled "jpeg".
    static QString formatOfFile(const QString& path);

    void uploadEncoded(const QImage& image, const QByteArray& file, int kind);
    void send(const vUploadItem& item, const QString& gallery, bool autoConvert);
    vUploadDestination* destinationFor(const QString& gallery, bool autoConvert, QString* problem);
    void done(vUploadDestination* destination, const vUploadItem& item, vUploadOutcome outcome);
    bool sendNextOfSeries();

    bool accepting = false;
    bool busy = false;
    bool held = false;
    QPointer<QObject> transfers;
    vUploaderQuestions* questions = nullptr;
    QStringList series;
    QStringList seriesLinks;
};
