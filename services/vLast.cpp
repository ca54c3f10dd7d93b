/*
 * Shows the account's recent uploads. The constructor requests the list, showList() turns it into
 * one image view and one time label per entry, and loadThumbnails() feeds the queued views to a
 * second manager. The waiting queue and the loading count are shared state: each view's loaded()
 * lowers the count and starts the next thumbnail, so no more than thumbnailsAtATime are in flight.
 */
#include "vLast.h"

#include "vAccount.h"
#include "vClipboard.h"
#include "vImageView.h"
#include "vNotices.h"
#include "vServerGet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The look of the hint and of the lines under the pictures; %1 is the text.
const char* const hintStyle =
    "<p align=\"center\"><span style=\"font-size: 0.8em; font-family:Lucida,sans-serif; font-weight:800;\">%1"
    "</span></p>";
const char* const publishedStyle =
    "<p align=\"center\"><span style=\"font-size: 0.7em; font-family:Lucida,sans-serif; font-weight:800; "
    "margin-bottom:10px; margin-top:-5px;\">%1</span></p>";

const Qt::TextInteractionFlags selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

} // namespace

const char* const vLast::loadError = QT_TR_NOOP("Error while loading last images.");

vLast::vLast(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    ui.verticalLayout_2->setAlignment(Qt::AlignCenter);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // Only the passkey is encoded, so "&json" stays a literal part of the path: a passkey "a b"
    // gives "last/a%20b&json".
    vBoundedFetch* list = vServerGet::get(&manager, "last/" + vServerGet::pathSegment(vAccount::instance()->passkey()) + "&json",
                                          vBoundedFetch::List, this);
    connect(list, &vBoundedFetch::finished, this, [this, list] { listFinished(list); });
    show();
}

// A failed list, or one past a bound, has an empty body: no JSON array.
void vLast::listFinished(vBoundedFetch* fetch)
{
    showList(fetch->body());
    fetch->deleteLater();
}

void vLast::showList(const QByteArray& json)
{
    const QJsonDocument list = QJsonDocument::fromJson(json);
    // An empty body, or any JSON that is not an array, shows the error text and adds no views.
    if (!list.isArray()) {
        ui.mainLabel->setText(tr(loadError));
        return;
    }
    ui.mainLabel->setAlignment(Qt::AlignTop);
    ui.mainLabel->setText(QString(hintStyle).arg(tr("Click on image for copy link to clipboard")));
    const QJsonArray images = list.array();
    // A list of 250 entries adds only the first 100; an entry that is not an object gives a view
    // with an empty id.
    for (int i = 0; i < images.size() && i < maxImages; ++i)
        addImage(images.at(i).toObject());
    loadThumbnails();
}

void vLast::addImage(const QJsonObject& image)
{
    auto* view = new vImageView(image.value("id").toString(), this);
    ui.verticalLayout_2->addWidget(view);
    connect(view, &vImageView::clicked, this, &vLast::copyLinkToClipboard);
    // loaded() fires on failure too, so a broken thumbnail still frees its slot and the queue
    // keeps draining.
    connect(view, &vImageView::loaded, this, [this] {
        --loading;
        loadThumbnails();
    });
    waiting.enqueue(view);

    // The time comes from the server: it is text, never markup.
    const QString time = image.value("time").toString().toHtmlEscaped();
    auto* published = new QLabel(QString(publishedStyle).arg(tr("Published at %1").arg(time)), this);
    published->setTextInteractionFlags(selectable);
    ui.verticalLayout_2->addWidget(published);
}

void vLast::loadThumbnails()
{
    // With 10 views, the first call starts 4 and leaves 6 waiting; each loaded() then brings
    // loading down to 3 and starts one more.
    while (loading < thumbnailsAtATime && !waiting.isEmpty()) {
        ++loading;
        waiting.dequeue()->load(&thumbnails);
    }
}

void vLast::copyLinkToClipboard(const QString& url)
{
    vClipboard::setText(url);
    vNotices::inform(tr("Link was successfully copied to clipboard"));
}
