#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

// What one start of the program asks for: a file to upload, or the action of
// one of the global hotkeys, or nothing but the window.
struct vCommand
{
    // The key combination whose action to run, e.g. "Alt+A"; empty for none.
    QString hotKey;
    // An absolute path to upload; empty for none.
    QString file;

    bool isEmpty() const { return hotKey.isEmpty() && file.isEmpty(); }
};

// The program's command line: a file to upload, or one verb doing what a
// hotkey does, so that the desktop's own shortcut settings can run it; or
// the destinations of uploads: import a custom uploader, choose one, list
// them. Parsing needs no display; only the help texts need the application
// object.
class vCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(vCommandLine)

public:
    enum Outcome { Run, ShowHelp, ShowVersion, UsageError, ImportUploader, ChooseDestination, ListDestinations };

    // Parses the arguments (the program name first). A relative file path is
    // made absolute against workingDirectory.
    Outcome parse(const QStringList& arguments, const QString& workingDirectory);

    vCommand command() const { return parsed; }
    QString errorText() const { return error; }
    // The file or name given to an option about destinations.
    QString optionValue() const { return value; }

    // Carries out an outcome other than Run, which needs no window: prints
    // the help, the version or the error with the usage, or imports,
    // chooses or lists destinations. Returns the exit code. Needs the
    // application object.
    int report(Outcome outcome) const;

    // Command-line verbs and the hotkeys whose actions they run.
    struct Verb
    {
        const char* name;
        const char* hotKey;
        const char* description;
    };
    static const QVector<Verb>& verbs();
    // Whether a verb runs the action of this combination.
    static bool isVerbHotKey(const QString& hotKey);
    // The verb that runs the action of this combination; null when none does.
    static const Verb* verbOf(const QString& hotKey);

private:
    int reportDestinations(Outcome outcome) const;

    vCommand parsed;
    QString error;
    QString value;
};
