/*
 * choose and ask both go through run, which builds a new dialog for each question and shows only
 * the list or the line of text. The answer is written only when the user accepts, so on cancel the
 * caller's value stays as it was.
 */
#include "vUploaderQuestionDialog.h"

#include "ui_vUploaderQuestion.h"
#include "vWindowPlacement.h"

#include <QDialog>

bool vUploaderQuestionDialog::choose(const QString& uploader, const QStringList& options, QString* answer)
{
    // The caller's current answer serves as the proposed entry, so answer must point to a string.
    return run(Choice, uploader, tr("Choose one:"), options, *answer, answer);
}

bool vUploaderQuestionDialog::ask(const QString& uploader, const QString& question, const QString& proposed,
                                  QString* answer)
{
    return run(Text, uploader, question, QStringList(), proposed, answer);
}

bool vUploaderQuestionDialog::run(Kind kind, const QString& uploader, const QString& question,
                                  const QStringList& options, const QString& proposed, QString* answer)
{
    QDialog dialog;
    Ui::vUploaderQuestionClass ui;
    ui.setupUi(&dialog);
    dialog.setWindowTitle(tr("Upload to %1").arg(uploader));
    ui.question->setText(question);
    ui.question->setVisible(!question.isEmpty());
    ui.choices->setVisible(kind == Choice);
    ui.answer->setVisible(kind == Text);
    ui.choices->addItems(options);
    ui.choices->setCurrentText(proposed);
    ui.answer->setText(proposed);
    // Shown and brought forward before exec, so the question does not open behind other windows.
    dialog.show();
    vWindowPlacement::bringForward(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *answer = kind == Choice ? ui.choices->currentText() : ui.answer->text();
    return true;
}
