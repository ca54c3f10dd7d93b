#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QInputDialog;
class QMessageBox;
class QWidget;

// Answers the modal dialogs that come up, as a user would: a message box is
// closed with its OK button, an input dialog gets the next prepared text or,
// when none is left, is cancelled. Keeps what each one showed, followed by
// anything that is not the plain form (no title, a single OK button, plain
// text, modal to the expected parent).
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QWidget* expectedParent);

    void typeNext(const QString& text);

    // "Warning: <text>", "Information: <text>", "Critical: <text>", or
    // "Input <title>: <label> [password] typed|cancelled".
    QStringList shown;

private:
    void answerOpenDialog();
    void answerBox(QMessageBox* box);
    void answerInput(QInputDialog* input);
    QString differences(QWidget* dialog) const;

    QWidget* expectedParent;
    QStringList typed;
    QTimer timer;
};
