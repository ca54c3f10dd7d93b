#pragma once

#include <QDialog>
#include <QQueue>

#include "ui_vLast.h"
#include "vNetworkAccessManager.h"

class QJsonObject;
class vBoundedFetch;
class vImageView;

// The "Last 10 images" window: the account's recent uploads from the image
// server, each as its thumbnail and publication time; a click on a thumbnail
// copies the image's link.
class vLast : public QDialog
{
    Q_OBJECT

public:
    explicit vLast(QWidget* parent);

    static const char* const loadError;
    // The most images the window shows: ten times what its title promises.
    // Every image costs two labels, and a window of a thousand would freeze
    // for seconds while they are made.
    static const int maxImages = 100;
    // The most thumbnails fetched at a time; the others wait their turn.
    static const int thumbnailsAtATime = 4;

public slots:
    void copyLinkToClipboard(const QString& url);

private:
    void listFinished(vBoundedFetch* fetch);
    void showList(const QByteArray& json);
    void addImage(const QJsonObject& image);
    void loadThumbnails();

    Ui::vLastClass ui;
    // The list and its redirects.
    vNetworkAccessManager manager;
    // The thumbnails, thumbnailsAtATime of them in flight.
    vNetworkAccessManager thumbnails;
    // Views whose thumbnails wait for their turn.
    QQueue<vImageView*> waiting;
    int loading = 0;
};
