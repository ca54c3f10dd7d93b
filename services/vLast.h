#pragma once

#include <QDialog>

#include "ui_vLast.h"
#include "vNetworkAccessManager.h"

class QJsonObject;
class QNetworkReply;
class vSender;

// The "Last 10 images" window: the account's recent uploads from the image
// server, each as its thumbnail and publication time; a click on a thumbnail
// copies the image's link.
class vLast : public QDialog
{
    Q_OBJECT

public:
    explicit vLast(vSender* mainWindow);

    static const char* const loadError;

public slots:
    void copyLinkToClipboard(const QString& url);

private:
    void listFinished(QNetworkReply* reply);
    void showList(const QByteArray& json);
    void addImage(const QJsonObject& image);

    Ui::vLastClass ui;
    vSender* mainWindow;
    // The list and its redirects.
    vNetworkAccessManager manager;
    // The thumbnails: one manager queues them on a few connections, however
    // long the list is.
    vNetworkAccessManager thumbnails;
};
