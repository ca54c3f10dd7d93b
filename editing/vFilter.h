#pragma once

#include <QPixmap>
#include <QVector>
#include <QWidget>

#include "ui_vFilter.h"

class vFilterAbstract;

// The filter window: previews of every filter on the left, the picture on
// the right with the chosen filter applied. B, N and A upload the result as
// JPEG, PNG or PNG with auto-convert, C copies it, Escape leaves.
class vFilter : public QWidget
{
    Q_OBJECT

public:
    vFilter();

    // Every filter, in the order of the list; made once, kept for good.
    static const QVector<vFilterAbstract*>& registry();

public slots:
    void applySelected();
    void showResult();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start(const QPixmap& picture);
    void addPreviews();
    void upload(int kind);

    Ui::vFilterClass ui;
    QPixmap source;
    QPixmap result;
};
