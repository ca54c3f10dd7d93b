#pragma once

#include <QString>
#include <QStringList>

// What a custom uploader asks the user before its request goes out (its
// select, prompt and inputbox expressions). The program answers with small
// dialogs; each call returns false when the user cancelled, and the upload
// is then cancelled with nothing sent.
class vUploaderQuestions
{
public:
    virtual ~vUploaderQuestions() = default;

    // One of options.
    virtual bool choose(const QString& uploader, const QStringList& options, QString* answer) = 0;
    // A text; question may be empty, proposed is offered to start from.
    virtual bool ask(const QString& uploader, const QString& question, const QString& proposed, QString* answer) = 0;
};
