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
    enum Source { Thumbnail, SavedFile };

    // id is an image id on the server, or with SavedFile the file's path.
    vPreview(const QString& id, QWidget* parent, Source source = Thumbnail);

public slots:
    void progress(qint64 received, qint64 total);
    void finished(vBoundedFetch* fetch);

private:
    void showPicture(const QImage& picture);
    static QImage savedPicture(const QString& path, const QSize& fitInto);

    Ui::vPreviewClass ui;
    QNetworkAccessManager* manager = nullptr;
};
