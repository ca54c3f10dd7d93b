/*
 * Shows a picture taken through vEditorWindow with one registry filter applied. start fills the
 * list with one preview per filter, each item holding its registry index; selecting an item
 * applies that filter to the untouched source, and the B, N, A and C keys upload or copy the
 * result and close the window.
 */
#include "vFilter.h"

#include "vEditorWindow.h"
#include "vFilterAbstract.h"
#include "vFilterMonochrome.h"
#include "vFittedPixmap.h"
#include "vUploadService.h"

#include <QKeyEvent>

namespace {

const QSize previewSize(200, 200);

} // namespace

vFilter::vFilter()
{
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The label shows the picture scaled to its own size; it must not insist
    // on the size of what it shows, or the window could never shrink.
    ui.image->setMinimumSize(1, 1);

    // The window is presented only once the picture arrives in start, which closes it instead when
    // the picture is null.
    vEditorWindow::takePicture(this, [this](const QPixmap& picture) { start(picture); });
}

void vFilter::start(const QPixmap& picture)
{
    if (picture.isNull()) {
        close();
        return;
    }
    source = picture;
    result = source;
    showResult();

    ui.filterList->setIconSize(previewSize);
    addPreviews();
    // Connected only after the list is filled, so nothing done while adding items reaches
    // applySelected.
    connect(ui.filterList, &QListWidget::itemSelectionChanged, this, &vFilter::applySelected);
    vEditorWindow::present(this);
}

const QVector<vFilterAbstract*>& vFilter::registry()
{
    // Built on the first call and never freed; the order here is the list order, and the first
    // entry leaves the picture unchanged.
    static const QVector<vFilterAbstract*> filters{new vFilterAbstract, new vFilterMonochrome};
    return filters;
}

void vFilter::addPreviews()
{
    for (int index = 0; index < registry().size(); ++index) {
        // Each preview runs its filter over the whole source before the result is fitted to the
        // icon size.
        const QPixmap preview = registry()[index]->apply(source);
        const QPixmap icon = vFittedPixmap::of(preview, previewSize, this, Qt::SmoothTransformation);
        auto* item = new QListWidgetItem(QIcon(icon), QString(), ui.filterList);
        item->setData(Qt::UserRole, index);
    }
}

void vFilter::applySelected()
{
    const QList<QListWidgetItem*> selected = ui.filterList->selectedItems();
    if (selected.isEmpty())
        return;
    // Filtering always starts from source, so picking one filter after another never stacks them.
    result = registry().at(selected.first()->data(Qt::UserRole).toInt())->apply(source);
    showResult();
}

void vFilter::showResult()
{
    ui.image->setPixmap(vFittedPixmap::of(result, ui.image->size(), this, Qt::FastTransformation));
}

void vFilter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showResult();
}

void vFilter::upload(int kind)
{
    vEditorWindow::upload(result, kind);
    close();
}

void vFilter::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    switch (vEditorWindow::letterOf(event, "BNAC")) {
    case 'B':
        upload(Jpeg);
        break;
    case 'N':
        upload(Png);
        break;
    case 'A':
        upload(PngAutoConvert);
        break;
    case 'C':
        vEditorWindow::copy(result);
        close();
        break;
    default:
        break;
    }
}
