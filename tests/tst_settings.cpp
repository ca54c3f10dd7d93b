/*
 * Checks the settings store: reading a server file as its first blank-separated word, falling back
 * to the built-in address when no file exists, typed getters that return the caller's default for
 * unset keys and read back written values, and a change signal on every write. All functions share
 * the one vSettings::instance(), so the default reads come before the writes that would change
 * them.
 */
#include "vSettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void serverFile_data();
    void serverFile();
    void missingServerFileGivesBuiltInAddress();
    void typedReadsFallBackToTheCallersDefault();
    void everyWriteSignalsOnce();
};

// Each row pairs the file bytes with the expected address: leading blanks, tabs and line breaks
// are skipped and reading stops at the next blank, so "  images.example.org:8080  second\n" gives
// "images.example.org:8080".
void SettingsTest::serverFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("address");

    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("only blanks") << QByteArray("  \t\r\n  \n") << "";
    QTest::newRow("host with port among blanks")
        << QByteArray("  images.example.org:8080  second\n") << "images.example.org:8080";
    QTest::newRow("word after line breaks") << QByteArray("\n\n\thost\tnext") << "host";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFhost.example:81\r\n") << "host.example:81";
    // The row expects the no-break space to be skipped before the word and to end it after the
    // word, just as an ASCII blank does.
    QTest::newRow("no-break space ends the word") << QByteArray("\xC2\xA0host\xC2\xA0rest") << "host";
    QTest::newRow("garbage is taken as it stands") << QByteArray("%%$#!\n") << "%%$#!";
}

void SettingsTest::serverFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, address);
    QTemporaryDir dir;
    QFile file(dir.filePath("server.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const QString read = vSettings::readServerAddress(file.fileName());
    QCOMPARE(read, address);
    // An existing but blank file must still give an empty, non-null string, so it can be told
    // apart from a missing file, which gives a null string.
    QVERIFY(!read.isNull());
}

void SettingsTest::missingServerFileGivesBuiltInAddress()
{
    QVERIFY(vSettings::readServerAddress(QTemporaryDir().filePath("server.txt")).isNull());
    // No server.txt lies beside the test program.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/server.txt"));
    // The built-in address is taken only when no server.txt sits beside the program, which the
    // check above makes sure of.
    QCOMPARE(vSettings::instance()->getValue("serverAddress", ""), QString(vSettings::defaultServerAddress));
}

void SettingsTest::typedReadsFallBackToTheCallersDefault()
{
    vSettings* settings = vSettings::instance();
    // These keys are read before anything writes them in this program, so each getter must hand
    // back the default it was given.
    QCOMPARE(settings->getInt("s2fSaveType", 1), 1);
    QCOMPARE(settings->getBool("s2fEnabled", false), false);
    QCOMPARE(settings->getColor("highlighterRightButtonColor", Qt::yellow), QColor(Qt::yellow));
    QCOMPARE(settings->getDouble("highlighterRightButtonOpacity", 0.3), 0.3);

    // setValue takes ints, colours, doubles and strings alike, and each typed getter below must
    // turn the stored value back into its own type.
    settings->setValue("screen_src", 3);
    settings->setValue("highlighterLeftButtonColor", QColor(Qt::blue));
    settings->setValue("highlighterLeftButtonWidth", 12.5);
    settings->setValue("MPNames", QString("a.exe,b.exe"));
    QCOMPARE(settings->getInt("screen_src", 0), 3);
    QCOMPARE(settings->getColor("highlighterLeftButtonColor", Qt::red), QColor(Qt::blue));
    QCOMPARE(settings->getDouble("highlighterLeftButtonWidth", 4.0), 12.5);
    QCOMPARE(settings->getValue("MPNames", ""), QString("a.exe,b.exe"));
}

void SettingsTest::everyWriteSignalsOnce()
{
    QSignalSpy spy(vSettings::instance(), &vSettings::settingsChanged);
    vSettings::instance()->setValue("enableMP", true);
    QCOMPARE(spy.count(), 1);
    // Writing the value that is already stored still emits, so the count goes from 1 to 2 and
    // listeners cannot take a signal to mean a real change.
    vSettings::instance()->setValue("enableMP", true);
    QCOMPARE(spy.count(), 2);
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
