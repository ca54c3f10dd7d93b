#include "vAppUnderTest.h"
#include "vCommandLine.h"
#include "vTestData.h"

#include <QDir>
#include <QTest>

// The command line: what each start asks for, and the starts that only print.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void printsWithoutADisplay_data();
    void printsWithoutADisplay();
    void destinationsWithoutADisplay();
};

void CommandLineTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("hotKey");
    QTest::addColumn<QString>("file");

    const int run = vCommandLine::Run;
    const int usage = vCommandLine::UsageError;
    QTest::newRow("nothing") << QStringList{} << run << "" << "";
    QTest::newRow("relative file") << QStringList{"shots/a.png"} << run << "" << "/work/shots/a.png";
    QTest::newRow("absolute file, more ignored") << QStringList{"/tmp/a.png", "b.png"} << run << "" << "/tmp/a.png";
    QTest::newRow("file after --") << QStringList{"--", "-a.png"} << run << "" << "/work/-a.png";
    QTest::newRow("Qt's own options pass")
        << QStringList{"-platform", "xcb", "--style=fusion", "-reverse", "a.png"} << run << "" << "/work/a.png";

    QTest::newRow("--upload-screen") << QStringList{"--upload-screen"} << run << "Alt+A" << "";
    QTest::newRow("--copy-screen") << QStringList{"--copy-screen"} << run << "Alt+S" << "";
    QTest::newRow("--area") << QStringList{"--area"} << run << "Ctrl+Shift+S" << "";
    QTest::newRow("--clipboard-jpeg") << QStringList{"--clipboard-jpeg"} << run << "Alt+B" << "";
    QTest::newRow("--clipboard-png") << QStringList{"--clipboard-png"} << run << "Alt+N" << "";
    QTest::newRow("--highlighter") << QStringList{"--highlighter"} << run << "Alt+E" << "";
    QTest::newRow("--filters") << QStringList{"--filters"} << run << "Ctrl+Shift+F" << "";
    QTest::newRow("--webcam") << QStringList{"--webcam"} << run << "Ctrl+Shift+W" << "";
    QTest::newRow("--settings") << QStringList{"--settings"} << run << "Ctrl+Shift+Alt+S" << "";
    QTest::newRow("--show") << QStringList{"--show"} << run << "Alt+V" << "";
    QTest::newRow("--toggle-save-to-file") << QStringList{"--toggle-save-to-file"} << run << "Ctrl+Shift+Alt+F" << "";

    QTest::newRow("unknown option") << QStringList{"--bogus"} << usage << "" << "";
    QTest::newRow("two verbs") << QStringList{"--area", "--webcam"} << usage << "" << "";
    QTest::newRow("verb and file") << QStringList{"--area", "a.png"} << usage << "" << "";
    QTest::newRow("--version with a file") << QStringList{"--version", "a.png"} << int(vCommandLine::ShowVersion) << ""
                                           << "";
    QTest::newRow("--version with an unknown option") << QStringList{"--version", "--bogus"} << usage << "" << "";
    QTest::newRow("--help wins over a verb") << QStringList{"--area", "-h"} << int(vCommandLine::ShowHelp) << ""
                                             << "";
    QTest::newRow("--import-uploader") << QStringList{"--import-uploader", "up/x.sxcu"}
                                       << int(vCommandLine::ImportUploader) << "" << "";
    QTest::newRow("--destination") << QStringList{"--destination", "pics"} << int(vCommandLine::ChooseDestination)
                                   << "" << "";
    QTest::newRow("--list-destinations") << QStringList{"--list-destinations"} << int(vCommandLine::ListDestinations)
                                         << "" << "";
    QTest::newRow("--destination without a name") << QStringList{"--destination"} << usage << "" << "";
    QTest::newRow("--destination and a verb") << QStringList{"--destination", "x", "--area"} << usage << "" << "";
    QTest::newRow("--import-uploader and a file") << QStringList{"--import-uploader", "x.sxcu", "a.png"} << usage
                                                  << "" << "";
}

void CommandLineTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, hotKey);
    QFETCH(QString, file);

    vCommandLine commandLine;
    QCOMPARE(int(commandLine.parse(QStringList{"vsender"} + arguments, "/work")), outcome);
    QCOMPARE(commandLine.command().hotKey, hotKey);
    QCOMPARE(commandLine.command().file, file);
    QCOMPARE(commandLine.errorText().isEmpty(), outcome != vCommandLine::UsageError);
    if (!hotKey.isEmpty())
        QVERIFY(vCommandLine::isVerbHotKey(hotKey));
    if (outcome == vCommandLine::ImportUploader)
        QCOMPARE(commandLine.optionValue(), QString("/work/up/x.sxcu"));
    if (outcome == vCommandLine::ChooseDestination)
        QCOMPARE(commandLine.optionValue(), QString("pics"));
}

void CommandLineTest::printsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QStringList>("errors");

    const QStringList usage{"Usage: ", "--upload-screen", "Upload a screenshot. (Alt+A)", "[file]"};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QStringList{};
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{"vsender 1.0\n"} << QStringList{};
    QTest::newRow("--version with a file") << QStringList{"--version", "a.png"} << 0 << QStringList{"vsender 1.0\n"}
                                           << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QStringList{}
                                    << QStringList{"Unknown option 'bogus'."} + usage;
    QTest::newRow("two verbs") << QStringList{"--webcam", "--filters"} << 2 << QStringList{}
                               << QStringList{"Give one action or one file at a time."} + usage;
}

void CommandLineTest::printsWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(QStringList, errors);

    AppUnderTest app;
    // Opening a window here would fail: there is no display to open it on.
    app.environment().remove("DISPLAY");
    app.environment().remove("WAYLAND_DISPLAY");
    QVERIFY(app.start(arguments));
    QVERIFY(app.process().waitForFinished(20000));
    QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process().exitCode(), exitCode);
    const QString out = QString::fromUtf8(app.process().readAllStandardOutput());
    const QString err = QString::fromUtf8(app.process().readAllStandardError());
    for (const QString& text : output)
        QVERIFY2(out.contains(text), qPrintable(out));
    for (const QString& text : errors)
        QVERIFY2(err.contains(text), qPrintable(err));
    QCOMPARE(out.isEmpty(), output.isEmpty());
    QVERIFY(app.instanceSocket().isEmpty());
}

// Importing, choosing and listing change or read the configuration folder
// only, one start after another.
void CommandLineTest::destinationsWithoutADisplay()
{
    AppUnderTest app;
    app.environment().remove("DISPLAY");
    app.environment().remove("WAYLAND_DISPLAY");
    const auto run = [&app](const QStringList& arguments, QString* out, QString* err) {
        if (!app.start(arguments) || !app.process().waitForFinished(20000))
            return -1;
        *out = QString::fromUtf8(app.process().readAllStandardOutput());
        *err = QString::fromUtf8(app.process().readAllStandardError());
        return app.process().exitCode();
    };
    const QString good = vTestData::writeFile(app.dir() + "/pics.sxcu",
                                              R"({"RequestURL": "https://pics.example/api", "FileFormName": "f"})");
    const QString bad = vTestData::writeFile(app.dir() + "/bad.sxcu", R"({"RequestURL": "ftp://x.example/"})");
    const QString stored = app.configDir() + "/vsender/uploaders";
    const QString choice = app.configDir() + "/vsender/destination";
    QString out;
    QString err;

    QCOMPARE(run({"--list-destinations"}, &out, &err), 0);
    QCOMPARE(out, QString("* server\n"));

    QCOMPARE(run({"--import-uploader", bad}, &out, &err), 1);
    QCOMPARE(err, bad + ": The RequestURL does not start with http:// or https://.\n");
    QVERIFY(QDir(stored).entryList(QDir::Files).isEmpty());

    QCOMPARE(run({"--import-uploader", good}, &out, &err), 0);
    QCOMPARE(out, QString("Uploads now go to the uploader \"pics.example\".\n"));
    QCOMPARE(QDir(stored).entryList(QDir::Files), QStringList{"pics.example.sxcu"});
    QCOMPARE(vTestData::readFile(choice), QByteArray("pics.example\n"));

    QCOMPARE(run({"--list-destinations"}, &out, &err), 0);
    QCOMPARE(out, QString("  server\n* pics.example\n"));

    QCOMPARE(run({"--destination", "nowhere"}, &out, &err), 1);
    QCOMPARE(err, QString("There is no uploader named \"nowhere\".\n"));
    QCOMPARE(vTestData::readFile(choice), QByteArray("pics.example\n"));

    QCOMPARE(run({"--destination", "server"}, &out, &err), 0);
    QCOMPARE(out, QString("Uploads now go to the image server.\n"));
    QCOMPARE(run({"--destination", "PICS.example"}, &out, &err), 0);
    QCOMPARE(out, QString("Uploads now go to the uploader \"pics.example\".\n"));
    QVERIFY(app.instanceSocket().isEmpty());
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
