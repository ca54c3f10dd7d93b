/*
 * Polls every 20 ms for the active modal widget. Once its window is exposed, it records a one-line
 * description and closes it: message boxes through OK or reject, input dialogs with the next
 * queued text or by cancelling. Queued texts are used first in, first out, one per input dialog.
 * differences() appends a marker for each way a dialog departs from the plain form, so a test can
 * compare shown against plain strings.
 */
#include "vModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTextDocument>
#include <QWindow>

ModalAnswerer::ModalAnswerer(QWidget* expectedParent)
    : expectedParent(expectedParent)
{
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answerOpenDialog);
    timer.start(20);
}

void ModalAnswerer::typeNext(const QString& text)
{
    typed.append(text);
}

void ModalAnswerer::answerOpenDialog()
{
    QWidget* dialog = QApplication::activeModalWidget();
    // Waiting until the window is exposed means the dialog is on screen before it is answered.
    if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        answerBox(box);
    else if (auto* input = qobject_cast<QInputDialog*>(dialog))
        answerInput(input);
}

void ModalAnswerer::answerBox(QMessageBox* box)
{
    const QString kind = box->icon() == QMessageBox::Warning       ? "Warning: "
                         : box->icon() == QMessageBox::Critical    ? "Critical: "
                         : box->icon() == QMessageBox::Information ? "Information: "
                                                                   : "Other icon: ";
    QString text = kind + box->text() + differences(box);
    // Flags any box whose buttons are not exactly one standard OK.
    if (box->standardButtons() != QMessageBox::Ok || box->buttons().size() != 1)
        text += " [other buttons]";
    // Flags text that Qt would show as markup: a rich-text format, or auto format with text that
    // looks like tags.
    if (box->textFormat() != Qt::PlainText && Qt::mightBeRichText(box->text()))
        text += " [shown as markup]";
    shown << text;
    // A box without an OK button is rejected, so the test does not wait on it.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

void ModalAnswerer::answerInput(QInputDialog* input)
{
    QString text = "Input " + input->windowTitle() + ": " + input->labelText()
                   + (input->textEchoMode() == QLineEdit::Password ? " [password]" : "") + differences(input);
    if (typed.isEmpty()) {
        shown << text + " cancelled";
        input->reject();
        return;
    }
    shown << text + " typed";
    input->setTextValue(typed.takeFirst());
    input->accept();
}

QString ModalAnswerer::differences(QWidget* dialog) const
{
    QString text;
    // The title is flagged only for message boxes; an input dialog's title is already part of its
    // text.
    if (qobject_cast<QMessageBox*>(dialog) && !dialog->windowTitle().isEmpty())
        text += " [title " + dialog->windowTitle() + "]";
    if (dialog->parentWidget() != expectedParent)
        text += " [other parent]";
    if (!dialog->isModal())
        text += " [not modal]";
    return text;
}
