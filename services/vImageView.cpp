/*
 * Each view asks for its thumbnail only when load() is called, so the caller can pace the
 * requests. finished() shows whatever picture came back at that picture's own size, frees the
 * fetch and emits loaded() in every case. A left click emits the full image link, which is built
 * once in the constructor.
 */
#include "vImageView.h"

#include "vImageServer.h"
#include "vServerGet.h"

#include <QMouseEvent>

vImageView::vImageView(const QString& id, QWidget* parent)
    : QLabel(parent)
    , id(id)
    , url(vImageServer::imageLink(vServerGet::pathSegment(id)))
{
    setAlignment(Qt::AlignHCenter);
    setCursor(Qt::PointingHandCursor);
    setText(tr("Loading image... "));
}

void vImageView::load(QNetworkAccessManager* manager)
{
    vBoundedFetch* fetch = vServerGet::get(manager, "t" + vServerGet::pathSegment(id), vBoundedFetch::Picture, this);
    connect(fetch, &vBoundedFetch::finished, this, [this, fetch] { finished(fetch); });
}

void vImageView::finished(vBoundedFetch* fetch)
{
    // A failed or unreadable thumbnail leaves a view of no size.
    const QPixmap thumbnail = QPixmap::fromImage(fetch->picture());
    setPixmap(thumbnail);
    setFixedSize(thumbnail.size());
    fetch->deleteLater();
    emit loaded();
}

void vImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked(url);
    else
        QLabel::mousePressEvent(event);
}
