/*
 * Drives the real Settings dialog with the real mouse and keyboard through Xdo, and checks both
 * its widgets and the values in the shared vSettings store. open() shows the dialog on a given tab
 * through showDialog, finds the single visible top-level window named "vSettingsClass", and waits
 * until it is exposed and focused; cleanup() closes every such dialog after each test. Modal file
 * and colour dialogs are answered by answerNextModal callbacks, which record what they were
 * offered before they accept or reject. Because the store is one process-wide object, the
 * first-opening test is declared first, and the later tests set the keys they depend on before
 * they open the dialog.
 */
#include "vModalAnswer.h"
#include "vSettings.h"
#include "vXdo.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

vSettings* store()
{
    return vSettings::instance();
}

// Collects every visible top-level widget with the dialog's object name, so tests can check that
// exactly one dialog is open or that none is left.
QList<QDialog*> openDialogs()
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "vSettingsClass" && widget->isVisible())
            found << qobject_cast<QDialog*>(widget);
    }
    return found;
}

// A key never written reads as the caller's default, whatever it is.
bool isUnset(const QString& key)
{
    // Uses "unset" as the default, so the check passes only while nothing is stored under the key.
    return store()->getValue(key, "unset") == "unset";
}

} // namespace

// The "Settings" dialog, used with the real mouse and keyboard, checked
// through the store.
class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void firstOpeningWritesOnlyItsDefaults();
    void cleanup();

    void saveToFileControlsFollowTheirSwitches();
    void browseStoresTheChosenDirectory_data();
    void browseStoresTheChosenDirectory();
    void highlighterColour_data();
    void highlighterColour();
    void everyControlWritesItsSetting_data();
    void everyControlWritesItsSetting();
    void folderWatcherWritesNothing();
    void showingAgainOnlySwitchesTheTab();
    void closeDeletesTheDialogAndKeepsTheSettings();

private:
    // Returns null when there is not exactly one dialog, or when it is never exposed or cannot be
    // focused, so QVERIFY(open(n)) fails the test; on success it also sets the dialog member that
    // control() searches.
    QDialog* open(int tab);
    template <typename T>
    T* control(const char* name) const
    {
        return dialog->findChild<T*>(name);
    }

    // Cleared in cleanup() after the dialog is closed and deleted, so it never points at a deleted
    // dialog.
    QDialog* dialog = nullptr;
};

QDialog* SettingsDialogTest::open(int tab)
{
    store()->showDialog(tab);
    const QList<QDialog*> dialogs = openDialogs();
    dialog = dialogs.size() == 1 ? dialogs.first() : nullptr;
    if (dialog && (!QTest::qWaitForWindowExposed(dialog) || !Xdo::focus(dialog)))
        dialog = nullptr;
    return dialog;
}

// Runs first, on a store that nothing has written to but the server address.
void SettingsDialogTest::firstOpeningWritesOnlyItsDefaults()
{
    // These are the five keys the first opening is expected to write; all must still be unset
    // beforehand.
    const QStringList written = {"enableMP", "MPNames", "s2fEnabled", "s2fDirectoryPath", "s2fSaveType"};
    for (const QString& key : written)
        QVERIFY(isUnset(key));
    QVERIFY(open(0));

    QCOMPARE(dialog->windowTitle(), QString("Settings"));
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!dialog->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(control<QTabWidget>("tabWidget")->currentIndex(), 0);

    // Each getter's default is the opposite of, or differs from, the value the dialog should have
    // written, so a missing write fails: enableMP false, MPNames "mpc-hc.exe", s2fEnabled false,
    // the home directory and save type 1.
    QCOMPARE(store()->getBool("enableMP", true), false);
    QCOMPARE(store()->getValue("MPNames", ""), QString("mpc-hc.exe"));
    QCOMPARE(store()->getBool("s2fEnabled", true), false);
    QCOMPARE(store()->getValue("s2fDirectoryPath", ""), QDir::homePath());
    QCOMPARE(store()->getInt("s2fSaveType", 0), 1);
    // These keys have controls but must stay unwritten until the user changes them.
    for (const char* key :
         {"screen_src", "screen_as", "highlighterLeftButtonColor", "highlighterRightButtonColor",
          "highlighterLeftButtonOpacity", "highlighterRightButtonOpacity", "highlighterLeftButtonWidth",
          "highlighterRightButtonWidth"})
        QVERIFY2(isUnset(key), key);

    // With media players off, the names edit is greyed out but still shows the default name.
    QVERIFY(!control<QCheckBox>("enableMPCheckBox")->isChecked());
    QVERIFY(!control<QLineEdit>("MPNamesEdit")->isEnabled());
    QCOMPARE(control<QLineEdit>("MPNamesEdit")->text(), QString("mpc-hc.exe"));
    for (const char* name : {"s2fDirectoryRadio", "s2fDirectoryEdit", "s2fDirectoryButton", "s2fAskRadio"})
        QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
    QCOMPARE(control<QLineEdit>("s2fDirectoryEdit")->text(), QDir::homePath());
    QVERIFY(control<QRadioButton>("s2fDirectoryRadio")->isChecked());
    QVERIFY(control<QRadioButton>("screen_src_primary")->isChecked());
    QVERIFY(control<QRadioButton>("screen_as_primary")->isChecked());
    // Unset colours show their built-in values as button backgrounds, left red and right yellow,
    // and the opacity labels show values on a 0 to 255 scale.
    QCOMPARE(control<QPushButton>("highlighterLeftButton")->styleSheet(), QString("background-color: #ff0000"));
    QCOMPARE(control<QPushButton>("highlighterRightButton")->styleSheet(), QString("background-color: #ffff00"));
    QCOMPARE(control<QLabel>("highlighterLeftOpacityLabel")->text(), QString("255"));
    QCOMPARE(control<QLabel>("highlighterRightOpacityLabel")->text(), QString("76"));
    QCOMPARE(control<QDoubleSpinBox>("highlighterLeftWidthBox")->value(), 4.0);
    QCOMPARE(control<QDoubleSpinBox>("highlighterRightWidthBox")->value(), 20.0);
}

// Runs after each test function and each data row. Closing deletes the dialog, because it has
// WA_DeleteOnClose, so the wait runs until no such window is visible; the next open() then builds
// a new dialog from the store.
void SettingsDialogTest::cleanup()
{
    for (QDialog* each : openDialogs())
        each->close();
    QTRY_VERIFY(openDialogs().isEmpty());
    dialog = nullptr;
}

void SettingsDialogTest::saveToFileControlsFollowTheirSwitches()
{
    // Starts with save to file off, so the first click turns it on.
    store()->setValue("s2fEnabled", false);
    QVERIFY(open(1));
    auto* saveToFile = control<QCheckBox>("s2fCheckBox");
    auto* edit = control<QLineEdit>("s2fDirectoryEdit");
    auto* browse = control<QPushButton>("s2fDirectoryButton");
    auto* ask = control<QRadioButton>("s2fAskRadio");
    auto* directory = control<QRadioButton>("s2fDirectoryRadio");

    // Clicks pass through the real X server, so the dialog writes to the store later, and the QTRY
    // checks wait for it.
    QVERIFY(Xdo::click(saveToFile));
    QTRY_VERIFY(store()->getBool("s2fEnabled", false));
    QVERIFY(edit->isEnabled() && browse->isEnabled() && ask->isEnabled() && directory->isEnabled());

    QVERIFY(Xdo::click(ask));
    // The ask radio stores 2 and the directory radio stores 1; asking greys out the directory edit
    // and browse button, but both radios stay usable.
    QTRY_COMPARE(store()->getInt("s2fSaveType", 0), 2);
    QVERIFY(!edit->isEnabled() && !browse->isEnabled());
    QVERIFY(ask->isEnabled() && directory->isEnabled());

    QVERIFY(Xdo::click(directory));
    QTRY_COMPARE(store()->getInt("s2fSaveType", 0), 1);
    QVERIFY(edit->isEnabled() && browse->isEnabled());

    QVERIFY(Xdo::click(saveToFile));
    QTRY_VERIFY(!store()->getBool("s2fEnabled", true));
    // Turning save to file off greys out all four dependent controls at once.
    QVERIFY(!edit->isEnabled() && !browse->isEnabled() && !ask->isEnabled() && !directory->isEnabled());
    // Reopened with "ask" stored, the ask radio is the checked one.
    store()->setValue("s2fEnabled", true);
    store()->setValue("s2fSaveType", 2);
    // Calling cleanup() here closes the dialog, so the next open() reads the stored "ask" choice
    // afresh.
    cleanup();
    QVERIFY(open(1));
    QVERIFY(control<QRadioButton>("s2fAskRadio")->isChecked());
    QVERIFY(!control<QLineEdit>("s2fDirectoryEdit")->isEnabled());
    QCOMPARE(store()->getInt("s2fSaveType", 0), 2);
    // Puts the save type back to 1, which the later tests and rows expect.
    store()->setValue("s2fSaveType", 1);
}

void SettingsDialogTest::browseStoresTheChosenDirectory_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("chosen") << false;
    QTest::newRow("cancelled") << true;
}

// Each row presses Browse with the directory choice active: "chosen" accepts a temporary directory
// and "cancelled" rejects. Either way the dialog must start in the stored directory with the fixed
// caption. Cancelling leaves the edit and the store at the home directory and emits nothing, while
// choosing writes the new path with exactly one signal.
void SettingsDialogTest::browseStoresTheChosenDirectory()
{
    QFETCH(bool, cancel);
    QTemporaryDir chosen;
    store()->setValue("s2fEnabled", true);
    store()->setValue("s2fSaveType", 1);
    store()->setValue("s2fDirectoryPath", QDir::homePath());
    QVERIFY(open(1));
    QString caption;
    QString startedIn;
    answerNextModal<QFileDialog>([&](QFileDialog* files) {
        caption = files->windowTitle();
        startedIn = files->directory().absolutePath();
        if (cancel) {
            files->reject();
            return;
        }
        // Both navigates to the temporary directory and selects it, so that accepting returns that
        // directory.
        files->setDirectory(chosen.path());
        files->selectFile(chosen.path());
        QMetaObject::invokeMethod(files, "accept");
    });
    QSignalSpy changed(store(), &vSettings::settingsChanged);

    QVERIFY(Xdo::click(control<QPushButton>("s2fDirectoryButton")));
    // Waits until the callback has run, which means the file dialog really opened.
    QTRY_VERIFY(!caption.isEmpty());
    QCOMPARE(caption, QString("Select directory where screenshots will be saved"));
    QCOMPARE(startedIn, QDir::homePath());
    const QString expected = cancel ? QDir::homePath() : chosen.path();
    QTRY_COMPARE(control<QLineEdit>("s2fDirectoryEdit")->text(), expected);
    QTRY_COMPARE(store()->getValue("s2fDirectoryPath", ""), expected);
    QCOMPARE(changed.count(), cancel ? 0 : 1);
}

// An invalid QColor() marks the row where the colour dialog is cancelled; label is the opacity
// text expected after picking, which is the picked alpha.
void SettingsDialogTest::highlighterColour_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QColor>("picked");
    QTest::addColumn<QString>("label");

    QTest::newRow("left, half transparent") << "highlighterLeftButton" << "left" << QColor(10, 200, 30, 128) << "128";
    QTest::newRow("right, opaque") << "highlighterRightButton" << "right" << QColor(0, 0, 255) << "255";
    QTest::newRow("left, cancelled") << "highlighterLeftButton" << "left" << QColor() << "";
}

void SettingsDialogTest::highlighterColour()
{
    QFETCH(QString, button);
    QFETCH(QString, word);
    QFETCH(QColor, picked);
    QFETCH(QString, label);
    // Key names are built from the button name, for example highlighterLeftButtonColor and
    // highlighterLeftButtonOpacity.
    const QString colourKey = button + "Color";
    const QString opacityKey = button + "Opacity";
    // Gray with opacity 0.2 must show as 51 in the label (0.2 × 255) and must be offered to the
    // colour dialog as gray with alpha 51.
    store()->setValue(colourKey, QColor(Qt::gray));
    store()->setValue(opacityKey, 0.2);
    QVERIFY(open(2));
    auto* opacityLabel = control<QLabel>(button == "highlighterLeftButton" ? "highlighterLeftOpacityLabel"
                                                                           : "highlighterRightOpacityLabel");
    QCOMPARE(opacityLabel->text(), QString("51"));

    QString title;
    QColor offered;
    answerNextModal<QColorDialog>([&](QColorDialog* colours) {
        title = colours->windowTitle();
        offered = colours->currentColor();
        if (!picked.isValid()) {
            colours->reject();
            return;
        }
        colours->setCurrentColor(picked);
        colours->accept();
    });
    QSignalSpy changed(store(), &vSettings::settingsChanged);
    QVERIFY(Xdo::click(control<QPushButton>(qPrintable(button))));
    QTRY_VERIFY(!title.isEmpty());

    QCOMPARE(title, "Choose color for " + word + " button");
    QCOMPARE(offered.rgb(), QColor(Qt::gray).rgb());
    QCOMPARE(offered.alpha(), 51);
    // A cancelled pick closes the modal dialog and leaves both keys and the signal count
    // untouched.
    if (!picked.isValid()) {
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store()->getColor(colourKey, Qt::black), QColor(Qt::gray));
        QCOMPARE(store()->getDouble(opacityKey, 0), 0.2);
        return;
    }
    // An accepted pick writes two keys, colour and opacity, so two signals. The opacity is the
    // alpha over 255, for example 128 gives 128/255 ≈ 0.502. The colour is stored and painted
    // fully opaque, and the label shows the alpha, 128 or 255.
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(store()->getDouble(opacityKey, 0), picked.alpha() / 255.0);
    QColor opaque = picked;
    opaque.setAlpha(255);
    QCOMPARE(store()->getColor(colourKey, Qt::black), opaque);
    QCOMPARE(opacityLabel->text(), label);
    QCOMPARE(control<QPushButton>(qPrintable(button))->styleSheet(), "background-color: " + opaque.name());
}

void SettingsDialogTest::everyControlWritesItsSetting_data()
{
    // For each row: the tab to open, the control's object name, the space-separated keys typed
    // after clicking it, the store key, the value stored beforehand, the value expected
    // afterwards, and how many signals the change must emit.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<int>("writes");

    // Each screen radio maps to its stored number: screen_src 0 to 3 and screen_as 0 to 2. The
    // value 7 stored before matches no radio, so each click must write.
    const struct
    {
        const char* radio;
        const char* key;
        int value;
    } radios[] = {
        {"screen_src_primary", "screen_src", 0}, {"screen_src_cursor", "screen_src", 1},
        {"screen_src_ask", "screen_src", 2},     {"screen_src_concat", "screen_src", 3},
        {"screen_as_primary", "screen_as", 0},   {"screen_as_cursor", "screen_as", 1},
        {"screen_as_ask", "screen_as", 2},
    };
    for (const auto& radio : radios)
        QTest::newRow(radio.radio) << 4 << radio.radio << "" << radio.key << QVariant(7) << QVariant(radio.value) << 1;
    // Enabling also writes the names it shows.
    QTest::newRow("media players") << 0 << "enableMPCheckBox" << "" << "enableMP" << QVariant(false)
                                   << QVariant(true) << 2;
    // "End" moves the cursor behind "a.exe" and "x" adds one letter, giving "a.exex" with one
    // write.
    QTest::newRow("one more letter of a name") << 0 << "MPNamesEdit" << "End x" << "MPNames"
                                               << QVariant("a.exe") << QVariant("a.exex") << 1;
    QTest::newRow("left width up") << 2 << "highlighterLeftWidthBox" << "Up" << "highlighterLeftButtonWidth"
                                   << QVariant(4.0) << QVariant(5.0) << 1;
    QTest::newRow("right width down") << 2 << "highlighterRightWidthBox" << "Down"
                                      << "highlighterRightButtonWidth" << QVariant(20.0) << QVariant(19.0) << 1;
    // The row expects 25 to be the box's maximum, so Up changes nothing and nothing may be
    // written.
    QTest::newRow("width held at its maximum") << 2 << "highlighterRightWidthBox" << "Up"
                                               << "highlighterRightButtonWidth" << QVariant(25.0) << QVariant(25.0)
                                               << 0;
}

void SettingsDialogTest::everyControlWritesItsSetting()
{
    QFETCH(int, tab);
    QFETCH(QString, control);
    QFETCH(QString, keys);
    QFETCH(QString, key);
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(int, writes);
    // Stored before opening, so the control starts from the row's value; the names edit accepts
    // typing only while media players are enabled.
    store()->setValue(key, before);
    if (control == "MPNamesEdit")
        store()->setValue("enableMP", true);
    QVERIFY(open(tab));
    QWidget* widget = this->control<QWidget>(qPrintable(control));

    QSignalSpy changed(store(), &vSettings::settingsChanged);
    QVERIFY(Xdo::click(widget));
    for (const QString& each : keys.split(' ', Qt::SkipEmptyParts))
        QVERIFY(Xdo::key(each));
    // Compares as strings, so int, bool and double rows are checked the same way.
    QTRY_COMPARE(store()->getValue(key, ""), after.toString());
    // Let any further write arrive before counting them.
    QTest::qWait(200);
    QCOMPARE(changed.count(), writes);
}

void SettingsDialogTest::folderWatcherWritesNothing()
{
    // The folder watcher checkbox must toggle on screen without touching the store.
    QVERIFY(open(3));
    auto* enable = control<QCheckBox>("enableFWCheckBox");
    QSignalSpy changed(store(), &vSettings::settingsChanged);
    QVERIFY(Xdo::click(enable));
    QTRY_VERIFY(enable->isChecked());
    QCOMPARE(changed.count(), 0);
}

// A second showDialog call must reuse the open dialog, switch it to the requested tab and write
// nothing.
void SettingsDialogTest::showingAgainOnlySwitchesTheTab()
{
    QVERIFY(open(0));
    QDialog* first = dialog;
    auto* tabs = control<QTabWidget>("tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QSignalSpy changed(store(), &vSettings::settingsChanged);
    store()->showDialog(2);
    QCOMPARE(openDialogs(), QList<QDialog*>{first});
    QCOMPARE(tabs->currentIndex(), 2);
    QCOMPARE(tabs->tabText(2), QString("Highlighter colors"));
    QCOMPARE(changed.count(), 0);
}

// The Close button deletes the dialog, which the QPointer shows by becoming null, while the value
// clicked before stays stored. The new dialog then shows the checkbox checked and the names edit
// enabled, read back from the store.
void SettingsDialogTest::closeDeletesTheDialogAndKeepsTheSettings()
{
    store()->setValue("enableMP", false);
    QVERIFY(open(0));
    QPointer<QDialog> first = dialog;
    QVERIFY(Xdo::click(control<QCheckBox>("enableMPCheckBox")));
    QTRY_VERIFY(store()->getBool("enableMP", false));
    QVERIFY(Xdo::click(control<QPushButton>("closeButton")));
    QTRY_VERIFY(first.isNull());
    QVERIFY(store()->getBool("enableMP", false));

    QVERIFY(open(0));
    QVERIFY(control<QCheckBox>("enableMPCheckBox")->isChecked());
    QVERIFY(control<QLineEdit>("MPNamesEdit")->isEnabled());
}

QTEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
