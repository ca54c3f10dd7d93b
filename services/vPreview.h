#pragma once

#include <QDialog>

#include "ui_vPreview.h"

class QNetworkAccessManager;
class vBoundedFetch;

// The "Preview" window: the thumbnail of one uploaded image, with a progress
// bar while it downloads; or a picture saved to a local file, read from the
// file and shrunk to the size of a thumbnail.
class vPreview : public QDialog
{
    Q_OBJECT

public:
    // Link is a thumbnail's own address, as a custom uploader gives it.
    enum Source { Thumbnail, SavedFile, Link };

    // id is an image id on the server, with SavedFile a file's path, with
    // Link an http:// or https:// address.
    vPreview(const QString& id, QWidget* parent, Source source = Thumbnail);
    // A picture that was sent, from its encoded bytes.
    static vPreview* ofSentPicture(const QByteArray& encoded, QWidget* parent);

public slots:
    void progress(qint64 received, qint64 total);
    void finished(vBoundedFetch* fetch);

private:
    explicit vPreview(QWidget* parent);
    void fetch(vBoundedFetch* fetch);
    void showPicture(const QImage& picture);
    static QImage savedPicture(const QString& path, const QSize& fitInto);

    Ui::vPreviewClass ui;
    QNetworkAccessManager* manager = nullptr;
};
