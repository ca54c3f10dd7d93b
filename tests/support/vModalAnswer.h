#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

// Answers the next modal dialog of type Dialog as a user would, from inside
// the dialog's own event loop: once such a dialog is the active modal
// widget, answer runs on it. A dialog the answer leaves open is rejected
// after a while, so that a test fails instead of hanging.
template <typename Dialog>
void answerNextModal(std::function<void(Dialog*)> answer)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QPointer<Dialog> open = dialog;
        answer(dialog);
        QTimer::singleShot(10000, [open] {
            if (open && open->isVisible())
                open->reject();
        });
    });
    poll->start(20);
}
