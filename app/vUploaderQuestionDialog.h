#pragma once

#include "vUploaderQuestions.h"

#include <QCoreApplication>

// Asks a custom uploader's questions in a small modal dialog: a list to
// choose from, or a line of text. Closing it or pressing Cancel cancels the
// upload.
class vUploaderQuestionDialog : public vUploaderQuestions
{
    Q_DECLARE_TR_FUNCTIONS(vUploaderQuestionDialog)

public:
    bool choose(const QString& uploader, const QStringList& options, QString* answer) override;
    bool ask(const QString& uploader, const QString& question, const QString& proposed, QString* answer) override;

private:
    enum Kind { Choice, Text };
    static bool run(Kind kind, const QString& uploader, const QString& question, const QStringList& options,
                    const QString& proposed, QString* answer);
};
