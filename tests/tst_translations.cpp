/*
 * Checks the shipped Russian translation and how the program picks its language. readMessages
 * turns a Qt .ts file into Message records, and carriedOver reduces a text to the pieces a
 * translation must keep, so that a source and its translation compare as sorted lists.
 * everyTextTranslated runs the update script on a copy, so the shipped file stays as it is, and
 * reads the copy back. translationKeepsPlaceholders reads the shipped file directly, one data row
 * per message. The language tests clear the locale variables, set those of each row, and look for
 * texts in the --help output or in a balloon.
 */
#include "vAppUnderTest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString russianFile = VSENDER_SOURCE_DIR "/translations/vsender_ru.ts";

struct Message
{
    QString context;
    QString source;
    // Filled from numerusform elements when the message has plural forms; otherwise it holds the
    // one text gathered between the translation tags.
    QStringList translations; // one per plural form, or the only one
    // Set when the translation's type is unfinished, obsolete or vanished; a missing type leaves
    // it false, which counts as done.
    bool unfinished = false;
};

// error must point somewhere. If the file cannot be opened, it is set and the list comes back
// empty. On an XML error it is set and the messages read so far are kept. Each message takes the
// context from the last name element before it.
QVector<Message> readMessages(const QString& path, QString* error)
{
    QVector<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    // A translation's text is gathered from character events rather than with readElementText,
    // which would stop at the numerusform children of a plural message.
    bool inTranslation = false;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters() && inTranslation) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                // Resetting here keeps the previous message's plural forms and unfinished flag
                // from leaking into this one.
                message = Message();
                message.context = context;
            } else if (name == QLatin1String("source")) {
                message.source = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const QStringRef type = xml.attributes().value("type");
                message.unfinished = type == QLatin1String("unfinished") || type == QLatin1String("obsolete")
                                     || type == QLatin1String("vanished");
                inTranslation = true;
                text.clear();
            } else if (name == QLatin1String("numerusform")) {
                // readElementText consumes the form's characters, so they never reach text; the
                // whitespace between forms does, but it is dropped at the end tag because the list
                // is no longer empty.
                message.translations.append(xml.readElementText());
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("translation")) {
                inTranslation = false;
                // Plural forms, or else the one text.
                if (message.translations.isEmpty())
                    message.translations.append(text);
            } else if (xml.name() == QLatin1String("message")) {
                // A message is kept only at its end tag, so one cut off by a parse error is not
                // returned.
                messages.append(message);
            }
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// What a translation must carry over unchanged, sorted: placeholders such
// as %1 and %n, markup tags, line breaks and the keyboard accelerator.
QStringList carriedOver(const QString& text)
{
    // Matches %1, %L1, %n and %Ln, opening and closing tags, newlines, and a single &. Escaped
    // "&&" is removed first, so "Save && quit" yields nothing. Sorting lets a translation reorder:
    // "%1 of %2" and "%2 из %1" both give [%1, %2].
    static const QRegularExpression pieces("%L?(\\d+|n)|</?[A-Za-z][^>]*>|\n|&(?!&)");
    static const QRegularExpression doubled("&&");
    QStringList found;
    QString plain = text;
    plain.remove(doubled);
    for (auto match = pieces.globalMatch(plain); match.hasNext();)
        found.append(match.next().captured());
    found.sort();
    return found;
}

} // namespace

// The shipped translation and the program speaking the user's language.
class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyTextTranslated();
    void translationKeepsPlaceholders_data();
    void translationKeepsPlaceholders();
    void helpInTheUsersLanguage_data();
    void helpInTheUsersLanguage();
    void messagesInTheUsersLanguage_data();
    void messagesInTheUsersLanguage();
};

// The texts in the sources now, read by lupdate into a copy of the shipped
// file: a new or changed text appears there unfinished.
void TranslationsTest::everyTextTranslated()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("vsender_ru.ts");
    // lupdate works on the copy, so a failing run leaves the shipped file untouched.
    QVERIFY(QFile::copy(russianFile, copy));
    QProcess lupdate;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script is given the lupdate binary to use through LUPDATE.
    environment.insert("LUPDATE", VSENDER_LUPDATE);
    lupdate.setProcessEnvironment(environment);
    lupdate.start(VSENDER_SOURCE_DIR "/scripts/update-translations.sh", {copy});
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    QString error;
    const QVector<Message> messages = readMessages(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());
    QStringList untranslated;
    for (const Message& message : messages) {
        // A message counts as untranslated if any of its plural forms is blank. A message with no
        // translation element has an empty list, which any_of reports as false.
        const bool empty = std::any_of(message.translations.begin(), message.translations.end(),
                                       [](const QString& text) { return text.trimmed().isEmpty(); });
        if (message.unfinished || empty)
            untranslated.append(message.context + ": " + message.source);
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable("Not translated:\n" + untranslated.join('\n')));
}

void TranslationsTest::translationKeepsPlaceholders_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("translations");
    QString error;
    const QVector<Message> messages = readMessages(russianFile, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const Message& message : messages) {
        // Newlines in the source are shown as \n so that each row name stays on one line.
        QTest::newRow(qPrintable(message.context + ": " + QString(message.source).replace('\n', "\\n")))
            << message.source << message.translations;
    }
}

void TranslationsTest::translationKeepsPlaceholders()
{
    QFETCH(QString, source);
    QFETCH(QStringList, translations);
    // Every plural form is held to the same pieces as the one source, so each form of a %n text
    // must carry %n.
    for (const QString& translation : translations)
        QCOMPARE(carriedOver(translation), carriedOver(source));
}

// Help needs no display: the program's own texts and Qt's, in one language.
void TranslationsTest::helpInTheUsersLanguage_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("unexpected");

    const QStringList english{"Upload a screenshot. (Alt+A)", "Displays help on commandline options."};
    const QStringList russian{"Загрузить снимок экрана. (Alt+A)", "Вывод справки по параметрам командной строки."};
    QTest::newRow("LANG ru") << QStringList{"LANG=ru_RU.UTF-8"} << russian << english;
    QTest::newRow("LANGUAGE ru") << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=ru"} << russian << english;
    // LANGUAGE lists fr first, yet Russian is expected: the row expects the first listed language
    // the program has a translation for, ahead of LANG.
    QTest::newRow("LANGUAGE before LANG") << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=fr:ru:de"} << russian
                                          << english;
    QTest::newRow("LC_MESSAGES") << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"} << russian << english;
    QTest::newRow("LC_ALL before LANG") << QStringList{"LANG=en_US.UTF-8", "LC_ALL=ru_RU.UTF-8"} << russian << english;
    QTest::newRow("C") << QStringList{"LC_ALL=C", "LANG=ru_RU.UTF-8", "LANGUAGE=ru"} << english << russian;
    QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8", "LANGUAGE=ru"} << english << russian;
    QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << english << russian;
    // Without a translation of its own, Qt's German would not match the program.
    QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=de"} << english << russian;
}

void TranslationsTest::helpInTheUsersLanguage()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, unexpected);

    AppUnderTest app;
    // With the display variables gone, --help has to work without a display. With the locale
    // variables gone, only the row's variables decide the language.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY"})
        app.environment().remove(name);
    for (const QString& variable : variables)
        app.environment().insert(variable.section('=', 0, 0), variable.section('=', 1));
    QVERIFY(app.start({"--help"}));
    QVERIFY(app.waitForExit());
    const QString help = QString::fromUtf8(app.process().readAllStandardOutput());
    for (const QString& text : expected)
        QVERIFY2(help.contains(text), qPrintable(help));
    for (const QString& text : unexpected)
        QVERIFY2(!help.contains(text), qPrintable(help));
}

// The running program tells the user in their language what went wrong.
void TranslationsTest::messagesInTheUsersLanguage_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("balloon");

    QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8", "LANGUAGE=ru"} << "Ошибка | Это не файл: ";
    QTest::newRow("C") << QStringList{"LC_ALL=C", "LANG=ru_RU.UTF-8", "LANGUAGE=ru"} << "Error | Not a file: ";
}

void TranslationsTest::messagesInTheUsersLanguage()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, balloon);

    AppUnderTest app;
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        app.environment().remove(name);
    for (const QString& variable : variables)
        app.environment().insert(variable.section('=', 0, 0), variable.section('=', 1));
    const QString folder = app.dir();
    // The program's own folder is passed as the file to upload; being a folder, it brings the "Not
    // a file" balloon with the path appended.
    QVERIFY(app.start({folder}));
    QVERIFY2(app.waitForBalloonStartingWith(balloon + folder), qPrintable(app.balloons().join('\n')));
    // The instance is stopped here rather than waited on, since the balloon does not end it.
    app.stop();
}

// The test needs no display; the program it starts sets its own environment.
QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
