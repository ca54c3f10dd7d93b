#pragma once

#include <QDialog>

#include "ui_vGallery.h"

class QLayout;
class QNetworkAccessManager;
class vBoundedFetch;

// The "Galleries" dialog: creates a new gallery on the image server or checks
// the id of an existing one, and reports the chosen id.
class vGallery : public QDialog
{
    Q_OBJECT

public:
    explicit vGallery(QWidget* mainWindow);

signals:
    void selected(const QString& id);

private slots:
    void on_createNew_clicked();
    void on_useLegacy_clicked();
    void on_createButton_clicked();
    void on_useButton_clicked();
    void finished(vBoundedFetch* fetch);

private:
    void watch(vBoundedFetch* fetch);
    void switchTo(QLayout* layout);
    QString enteredId() const;
    void setWaiting(QPushButton* button, bool waiting);
    void warn(const QString& text);
    void fail(const QString& text);

    Ui::vGalleryClass ui;
    QLayout* currentLayout = nullptr;
    QWidget* mainWindow;
    QNetworkAccessManager* manager = nullptr;
};
