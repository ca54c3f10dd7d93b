#include "vImageView.h"

#include "vImageServer.h"
#include "vServerGet.h"

#include <QMouseEvent>
#include <QNetworkReply>

vImageView::vImageView(const QString& id, QNetworkAccessManager* manager, QWidget* parent)
    : QLabel(parent)
    , url(vImageServer::imageLink(vServerGet::pathSegment(id)))
{
    watch(vServerGet::get(manager, "t" + vServerGet::pathSegment(id)));
    setAlignment(Qt::AlignHCenter);
    setCursor(Qt::PointingHandCursor);
    setText(tr("Loading image... "));
}

void vImageView::watch(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void vImageView::finished(QNetworkReply* reply)
{
    QNetworkReply* next = nullptr;
    const vServerGet::Outcome outcome = vServerGet::follow(reply, &next);
    if (outcome == vServerGet::Redirected) {
        watch(next);
    } else {
        // A failed or unreadable thumbnail leaves a view of no size.
        const QPixmap thumbnail = vServerGet::pictureOf(reply, outcome);
        setPixmap(thumbnail);
        setFixedSize(thumbnail.size());
    }
    reply->deleteLater();
}

void vImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(url);
    else
        QLabel::mousePressEvent(event);
}
