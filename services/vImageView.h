#pragma once

#include <QLabel>
#include <QString>

class QMouseEvent;
class QNetworkAccessManager;
class vBoundedFetch;

// One image of the recent-uploads list: a label that loads the image's
// thumbnail and reports a left click with the full image link.
class vImageView : public QLabel
{
    Q_OBJECT

public:
    vImageView(const QString& id, QWidget* parent);

    QString link() const { return url; }
    // Starts the thumbnail's request through manager; loaded() follows.
    void load(QNetworkAccessManager* manager);

signals:
    void clicked(const QString& url);
    // The thumbnail is shown, or the view has shrunk to nothing.
    void loaded();

public slots:
    void finished(vBoundedFetch* fetch);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString id;
    QString url;
};
