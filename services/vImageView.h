#pragma once

#include <QLabel>
#include <QString>

class QMouseEvent;
class QNetworkAccessManager;
class QNetworkReply;

// One image of the recent-uploads list: a label that loads the image's
// thumbnail and reports a left click with the full image link.
class vImageView : public QLabel
{
    Q_OBJECT

public:
    // Thumbnails are fetched through the manager, shared by all views of a
    // window.
    vImageView(const QString& id, QNetworkAccessManager* manager, QWidget* parent);

    QString link() const { return url; }

signals:
    void clicked(const QString& url);

public slots:
    void finished(QNetworkReply* reply);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void watch(QNetworkReply* reply);

    QString url;
};
