/*
 * Builds one QCommandLineParser description in describe, which both parse and report use. parse
 * fills parsed, error and value and picks an Outcome. report prints the help, the version or the
 * usage error, or carries out the destination options. Verbs come from one table that maps option
 * names to hotkey combinations, so a verb runs the same action as its hotkey. parse needs no
 * application object, but report and the translated texts do, which is why main parses again once
 * translations are installed.
 */
#include "vCommandLine.h"

#include "vDestinations.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace {

// Shared by describe and parse, so the option declared and the option read have the same name.
const char* const importOption = "import-uploader";
const char* const destinationOption = "destination";
const char* const listOption = "list-destinations";

// Options that Qt's GUI application takes for itself. They are known here so
// that they are not refused before the application object has removed them.
const char* const qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger", "name",
    "title", "visual",
};
const char* const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// A non-empty valueName makes the option take a value and an empty one makes it a flag; either way
// it stays out of the help.
void addHidden(QCommandLineParser& parser, const QString& name, const QString& valueName)
{
    QCommandLineOption option(name, QString(), valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

void describe(QCommandLineParser& parser)
{
    // Reads single-dash words such as -platform as long options, the form in which Qt's own
    // options are given.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        vCommandLine::tr("Turns a screenshot, the clipboard or a picture file into a link on an image server.\n"
                         "A running vSender takes over what a later start asks for."));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const vCommandLine::Verb& verb : vCommandLine::verbs()) {
        // The hotkey follows each description, e.g. "Upload a screenshot. (Alt+A)".
        const QString description = vCommandLine::tr(verb.description) + " (" + verb.hotKey + ")";
        parser.addOption(QCommandLineOption(QString::fromLatin1(verb.name), description));
    }
    //: The name of the value of --import-uploader in the help.
    const QString uploaderFile = vCommandLine::tr("file.sxcu");
    parser.addOption(QCommandLineOption(
        importOption, vCommandLine::tr("Check a custom uploader, keep a copy and send uploads to it."), uploaderFile));
    //: The name of the value of --destination in the help.
    const QString destinationName = vCommandLine::tr("name");
    parser.addOption(QCommandLineOption(
        destinationOption, vCommandLine::tr("Send uploads to an imported uploader, or to the image server (server)."),
        destinationName));
    parser.addOption(QCommandLineOption(listOption, vCommandLine::tr("List the destinations of uploads.")));
    //: The name of the file argument in the help, also shown as [file] in the usage line.
    const QString fileName = vCommandLine::tr("file");
    parser.addPositionalArgument(fileName, vCommandLine::tr("A picture file to upload."), "[" + fileName + "]");
    for (const char* name : qtOptionsWithValue)
        addHidden(parser, name, "value");
    for (const char* name : qtFlags)
        addHidden(parser, name, QString());
}

} // namespace

const QVector<vCommandLine::Verb>& vCommandLine::verbs()
{
    // Built once on the first call; verbOf returns pointers into it, which stay valid for the
    // whole run. The descriptions are only marked here and are translated in describe.
    static const QVector<Verb> table = {
        {"upload-screen", "Alt+A", QT_TRANSLATE_NOOP("vCommandLine", "Upload a screenshot.")},
        {"copy-screen", "Alt+S", QT_TRANSLATE_NOOP("vCommandLine", "Put a screenshot on the clipboard.")},
        {"area", "Ctrl+Shift+S", QT_TRANSLATE_NOOP("vCommandLine", "Mark an area of the screen to upload.")},
        {"clipboard-jpeg", "Alt+B", QT_TRANSLATE_NOOP("vCommandLine", "Upload the clipboard's picture as JPEG.")},
        {"clipboard-png", "Alt+N", QT_TRANSLATE_NOOP("vCommandLine", "Upload the clipboard's picture as PNG.")},
        {"highlighter", "Alt+E", QT_TRANSLATE_NOOP("vCommandLine", "Draw on a picture before uploading it.")},
        {"filters", "Ctrl+Shift+F", QT_TRANSLATE_NOOP("vCommandLine", "Run a picture through a filter.")},
        {"webcam", "Ctrl+Shift+W", QT_TRANSLATE_NOOP("vCommandLine", "Take a picture with the webcam.")},
        {"settings", "Ctrl+Shift+Alt+S", QT_TRANSLATE_NOOP("vCommandLine", "Open the settings.")},
        {"show", "Alt+V", QT_TRANSLATE_NOOP("vCommandLine", "Show the main window.")},
        {"toggle-save-to-file", "Ctrl+Shift+Alt+F",
         QT_TRANSLATE_NOOP("vCommandLine", "Switch saving to files instead of uploading on or off.")},
    };
    return table;
}

bool vCommandLine::isVerbHotKey(const QString& hotKey)
{
    return verbOf(hotKey) != nullptr;
}

const vCommandLine::Verb* vCommandLine::verbOf(const QString& hotKey)
{
    for (const Verb& verb : verbs()) {
        // An exact, case-sensitive text match: "alt+a" finds no verb.
        if (hotKey == QLatin1String(verb.hotKey))
            return &verb;
    }
    return nullptr;
}

vCommandLine::Outcome vCommandLine::parse(const QStringList& arguments, const QString& workingDirectory)
{
    // parsed and error are reset, so a second parse of the same arguments repeats the first.
    parsed = vCommand();
    error.clear();
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return UsageError;
    }
    // Help and version are checked before the one-action check, so --help together with a file
    // still shows the help.
    if (parser.isSet("help"))
        return ShowHelp;
    if (parser.isSet("version"))
        return ShowVersion;

    QStringList chosen;
    for (const Verb& verb : verbs()) {
        if (parser.isSet(QString::fromLatin1(verb.name)))
            chosen.append(QString::fromLatin1(verb.hotKey));
    }
    const Outcome destinations[] = {ImportUploader, ChooseDestination, ListDestinations};
    const char* const destinationOptions[] = {importOption, destinationOption, listOption};
    Outcome asked = Run;
    // Destination options join chosen under their own names, so they count against verbs and files
    // too. value takes the given value, which is empty for --list-destinations.
    for (int i = 0; i < 3; ++i) {
        if (parser.isSet(destinationOptions[i])) {
            chosen.append(destinationOptions[i]);
            asked = destinations[i];
            value = parser.value(destinationOptions[i]);
        }
    }
    // As before verbs existed, a file is the first argument and the rest are ignored.
    const QStringList files = parser.positionalArguments();
    // Several files count as one. For example, --area photo.png gives 1 + 1 = 2 and is refused,
    // while a.png b.png gives 0 + 1 and is allowed.
    if (chosen.size() + (files.isEmpty() ? 0 : 1) > 1) {
        error = tr("Give one action or one file at a time.");
        return UsageError;
    }
    if (asked == ImportUploader)
        value = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(value));
    if (asked != Run)
        return asked;
    if (!chosen.isEmpty())
        parsed.hotKey = chosen.first();
    else if (!files.isEmpty() && !files.first().isEmpty())
        parsed.file = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(files.first()));
    return Run;
}

int vCommandLine::report(Outcome outcome) const
{
    // A fresh parser described the same way gives the same help text that parse's parser had.
    QCommandLineParser parser;
    describe(parser);
    QTextStream out(stdout);
    QTextStream err(stderr);
    switch (outcome) {
    case ShowHelp:
        out << parser.helpText();
        return 0;
    case ShowVersion:
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    case UsageError:
        // A usage error prints the error, a blank line and the help, and exits with 2, unlike the
        // 0 of help and version.
        err << error << "\n\n" << parser.helpText();
        return 2;
    case ImportUploader:
    case ChooseDestination:
    case ListDestinations:
        return reportDestinations(outcome);
    case Run:
        break;
    }
    return 0;
}

// A running program sees the change in the configuration folder and tells
// the user there too.
int vCommandLine::reportDestinations(Outcome outcome) const
{
    vDestinations* destinations = vDestinations::instance();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString problem;
    QString name;
    switch (outcome) {
    case ImportUploader:
        // The problem follows the file that was given, so the user sees which file was refused.
        if (!destinations->import(value, &name, &problem)) {
            err << value << ": " << problem << '\n';
            return 1;
        }
        out << vDestinations::chosenText(name) << '\n';
        return 0;
    case ChooseDestination:
        if (!destinations->choose(value, &problem)) {
            err << problem << '\n';
            return 1;
        }
        out << vDestinations::chosenText(destinations->chosen()) << '\n';
        return 0;
    // ListDestinations falls through to the listing below.
    default:
        break;
    }
    const QString current = destinations->chosen();
    // An empty chosen name means the image server is the destination, so it gets the star;
    // otherwise the uploader equal to the chosen name gets it.
    out << (current.isEmpty() ? "* " : "  ") << vDestinations::serverName << '\n';
    for (const QString& uploader : destinations->uploaders())
        out << (uploader == current ? "* " : "  ") << uploader << '\n';
    return 0;
}
