#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QUrl>

class vGallery;
class vSender;

// The label filling the main window: shows the upload status, takes dropped
// files and, for a logged-in user dropping several, uploads them into a gallery.
class dropArea : public QLabel
{
    Q_OBJECT

public:
    explicit dropArea(vSender* parent);

    void setStatus(const QString& text);
    void setBusy(bool busy);
    bool isBusy() const;

    // Ends a gallery upload, finished or not: a result that was not a
    // success leaves the files not yet sent unsent.
    void stopGallery();

    // The total size of dragged files as the area shows it ("1\nKiB").
    static QString sizeText(qint64 total);
    // What the area shows while waiting for a file.
    static QString idleText();
    // The hint that a click copies the link again, followed by the link.
    static QString copyHint(const QString& link);

signals:
    void changed(const QString& fileName, const QString& gid);
    void clicked();

private slots:
    void gallerySelected(const QString& id);
    void galleryClosed();
    void uploadFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void uploadNextOfGallery();
    void finishGallery();
    static QList<QUrl> sortedOldestFirst(QList<QUrl> urls);

    QList<QUrl> pending;
    bool busy = false;
    QPointer<vGallery> gallery;
    vSender* mainWindow;
    QString galleryId;
    int uploadedCount = 0;
    int uploadsStarted = 0;
    bool awaitingGalleryResult = false;
    bool galleryChosen = false;
};
