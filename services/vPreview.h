#pragma once

#include <QDialog>

#include "ui_vPreview.h"

class QNetworkAccessManager;
class QNetworkReply;

// The "Preview" window: the thumbnail of one uploaded image, with a progress
// bar while it downloads.
class vPreview : public QDialog
{
    Q_OBJECT

public:
    vPreview(const QString& id, QWidget* parent);

public slots:
    void progress(qint64 received, qint64 total);
    void finished(QNetworkReply* reply);

private:
    Ui::vPreviewClass ui;
    QNetworkAccessManager* manager;
};
