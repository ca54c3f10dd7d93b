/*
 * Keeps every option in a hash that lives for the process, and builds the Settings dialog on
 * demand. Each getter looks up its key and converts the value, falling back to its default when
 * the key is absent. Every setValue() emits settingsChanged(), even when the value is unchanged.
 * On opening, each tab is filled from the stored values and its handler is run once, so the
 * controls and the store agree before the dialog shows.
 */
#include "vSettings.h"

#include "ui_vSettings.h"
#include "vConfigFiles.h"
#include "vWindowPlacement.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSignalBlocker>
#include <QTextStream>

#include <cmath>

const char* const vSettings::defaultServerAddress = "127.0.0.1:8741";

namespace {

// Values stored under "s2fSaveType"; with askForDirectory, the directory field and its button are
// disabled.
const int saveIntoDirectory = 1;
const int askForDirectory = 2;

// A highlighter pen as the dialog shows it. Its keys are the object name
// of its colour button followed by "Color", "Opacity" and "Width".
struct Pen
{
    const char* button;
    const char* colorDialogTitle;
    Qt::GlobalColor color;
    double opacity;
    double width;
};
const Pen leftPen = {"highlighterLeftButton", QT_TRANSLATE_NOOP("vSettings", "Choose color for left button"), Qt::red,
                     1.0, 4.0};
const Pen rightPen = {"highlighterRightButton", QT_TRANSLATE_NOOP("vSettings", "Choose color for right button"),
                      Qt::yellow, 0.3, 20.0};

QString penKey(const Pen& pen, const char* what)
{
    return QString(pen.button) + what;
}

// Screen radio buttons: the setting each one writes, and its value.
struct ScreenChoice
{
    const char* radio;
    const char* key;
    int value;
};
// Radios that share a key form one choice: for example, "screen_as" takes 0, 1 or 2, depending on
// which of its three radios was clicked.
const ScreenChoice screenChoices[] = {
    {"screen_src_primary", "screen_src", 0}, {"screen_src_cursor", "screen_src", 1},
    {"screen_src_ask", "screen_src", 2},     {"screen_src_concat", "screen_src", 3},
    {"screen_as_primary", "screen_as", 0},   {"screen_as_cursor", "screen_as", 1},
    {"screen_as_ask", "screen_as", 2},
};

// Sets a button's state without announcing it, so that its handler can be
// run exactly once afterwards whether or not the state changed.
void setCheckedQuietly(QAbstractButton* button, bool checked)
{
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

} // namespace

vSettings* vSettings::instance()
{
    // Created on the first call and kept in a function-local static, so every caller shares one
    // store.
    static vSettings* const settings = new vSettings;
    return settings;
}

vSettings::vSettings()
    : ui(new Ui::vSettingsClass)
{
    const QString fromFile = readServerAddress(vConfigFiles::serverFile());
    // A null result (no file, or one that cannot be opened) falls back to the built-in address; an
    // empty file yields an empty string, and so an empty address.
    setValue("serverAddress", fromFile.isNull() ? QString::fromLatin1(defaultServerAddress) : fromFile);
}

vSettings::~vSettings()
{
    // The QPointer becomes null once the dialog is deleted, so only a dialog that is still alive
    // is scheduled for deletion.
    if (dialog)
        dialog->deleteLater();
}

QString vSettings::readServerAddress(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    QString word;
    stream >> word;
    // stream >> word skips leading whitespace and reads up to the next whitespace, so " host:80
    // extra" gives "host:80". An empty file leaves word null, and it is turned into "" to set it
    // apart from an unreadable file.
    return word.isNull() ? QString("") : word;
}

QVariant vSettings::lookup(const QString& key, const QVariant& defaultValue) const
{
    // A missing key yields defaultValue; the typed getters then convert whatever variant is
    // stored.
    return values.value(key, defaultValue);
}

bool vSettings::getBool(const QString& key, bool defaultValue) const
{
    return lookup(key, defaultValue).toBool();
}

int vSettings::getInt(const QString& key, int defaultValue) const
{
    return lookup(key, defaultValue).toInt();
}

QString vSettings::getValue(const QString& key, const QString& defaultValue) const
{
    return lookup(key, defaultValue).toString();
}

double vSettings::getDouble(const QString& key, double defaultValue) const
{
    return lookup(key, defaultValue).toDouble();
}

QColor vSettings::getColor(const QString& key, const QColor& defaultValue) const
{
    return lookup(key, defaultValue).value<QColor>();
}

void vSettings::setValue(const QString& key, const QVariant& value)
{
    values.insert(key, value);
    emit settingsChanged();
}

// ---------------------------------------------------------------- dialog

void vSettings::showDialog(int tab)
{
    // A closed dialog lingers until its deferred deletion; a new one
    // takes its place.
    if (dialog && dialog->isVisible()) {
        vWindowPlacement::bringForward(dialog);
        ui->tabWidget->setCurrentIndex(tab);
        return;
    }
    // ui is set up anew on each new dialog, so its pointers refer to the newest dialog's widgets.
    dialog = new QDialog;
    ui->setupUi(dialog);
    ui->tabWidget->setCurrentIndex(tab);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->setWindowFlags(dialog->windowFlags() ^ Qt::WindowContextHelpButtonHint);
    dialog->setWindowFlags(dialog->windowFlags() ^ Qt::WindowStaysOnTopHint);

    setUpMediaPlayersTab();
    setUpSaveToFileTab();
    refreshHighlighterTab();
    for (QAbstractButton* button : {ui->highlighterLeftButton, ui->highlighterRightButton})
        connect(button, &QAbstractButton::clicked, this, &vSettings::chooseHighlighterColor);
    for (QDoubleSpinBox* box : {ui->highlighterLeftWidthBox, ui->highlighterRightWidthBox})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &vSettings::highlighterWidthChanged);
    connect(ui->closeButton, &QPushButton::clicked, dialog.data(), &QDialog::close);
    for (const ScreenChoice& choice : screenChoices) {
        auto* radio = dialog->findChild<QRadioButton*>(choice.radio);
        connect(radio, &QRadioButton::clicked, this, &vSettings::screenRadioClicked);
    }
    syncScreenRadios();
    dialog->show();
}

void vSettings::setUpMediaPlayersTab()
{
    // The names are filled in before textChanged is connected, so loading them writes nothing; the
    // checkbox is then set quietly and its handler is run once by hand.
    ui->MPNamesEdit->setText(getValue("MPNames", ""));
    connect(ui->enableMPCheckBox, &QCheckBox::toggled, this, &vSettings::mediaPlayersToggled);
    connect(ui->MPNamesEdit, &QLineEdit::textChanged, this, &vSettings::mediaPlayerNamesChanged);
    setCheckedQuietly(ui->enableMPCheckBox, getBool("enableMP", false));
    mediaPlayersToggled(ui->enableMPCheckBox->isChecked());
}

void vSettings::setUpSaveToFileTab()
{
    connect(ui->s2fCheckBox, &QCheckBox::toggled, this, &vSettings::saveToFileToggled);
    ui->s2fDirectoryEdit->setText(getValue("s2fDirectoryPath", ""));
    setCheckedQuietly(ui->s2fCheckBox, getBool("s2fEnabled", false));
    saveToFileToggled(ui->s2fCheckBox->isChecked());

    connect(ui->s2fDirectoryButton, &QPushButton::clicked, this, &vSettings::browseForDirectory);
    connect(ui->s2fDirectoryRadio, &QRadioButton::toggled, this, &vSettings::saveIntoDirectoryToggled);
    connect(ui->s2fAskRadio, &QRadioButton::toggled, this, &vSettings::askForDirectoryToggled);
    if (getInt("s2fSaveType", saveIntoDirectory) == saveIntoDirectory) {
        setCheckedQuietly(ui->s2fDirectoryRadio, true);
        saveIntoDirectoryToggled();
    } else {
        setCheckedQuietly(ui->s2fAskRadio, true);
        askForDirectoryToggled();
    }
    // The radio handler above enables the controls unconditionally, so this last call restores the
    // state the checkbox calls for: all four controls disabled when saving is off.
    applySaveToFileState(getBool("s2fEnabled", false));
}

void vSettings::mediaPlayersToggled(bool checked)
{
    setValue("enableMP", checked);
    ui->mediaPlayersLabel->setEnabled(checked);
    ui->MPNamesEdit->setEnabled(checked);
    // An empty name list is filled with a default player name whenever the box is toggled either
    // way, and the resulting text is stored.
    if (ui->MPNamesEdit->text().isEmpty())
        ui->MPNamesEdit->setText("mpc-hc.exe");
    setValue("MPNames", ui->MPNamesEdit->text());
}

void vSettings::mediaPlayerNamesChanged(const QString& names)
{
    setValue("MPNames", names);
}

void vSettings::saveToFileToggled(bool checked)
{
    setValue("s2fEnabled", checked);
    // An empty directory becomes the home folder and is stored, whether saving is being switched
    // on or off.
    if (ui->s2fDirectoryEdit->text().isEmpty()) {
        ui->s2fDirectoryEdit->setText(QDir::homePath());
        setValue("s2fDirectoryPath", ui->s2fDirectoryEdit->text());
    }
    applySaveToFileState(checked);
}

void vSettings::applySaveToFileState(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{ui->s2fDirectoryRadio, ui->s2fDirectoryEdit,
                                                            ui->s2fDirectoryButton, ui->s2fAskRadio})
        control->setEnabled(enabled);
    // With saving on and asking chosen, only the two radios stay enabled: enabled true with type 2
    // leaves the edit and the button greyed out.
    if (enabled && getInt("s2fSaveType", saveIntoDirectory) == askForDirectory) {
        ui->s2fDirectoryEdit->setEnabled(false);
        ui->s2fDirectoryButton->setEnabled(false);
    }
}

// The two radios report every change, the one being unchecked first, so the
// last write is always that of the checked radio.
void vSettings::saveIntoDirectoryToggled()
{
    setValue("s2fSaveType", saveIntoDirectory);
    applySaveToFileState(true);
}

void vSettings::askForDirectoryToggled()
{
    setValue("s2fSaveType", askForDirectory);
    applySaveToFileState(true);
}

void vSettings::browseForDirectory()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        dialog, tr("Select directory where screenshots will be saved"), ui->s2fDirectoryEdit->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, which leaves both the field and the setting as
    // they were.
    if (chosen.isEmpty())
        return;
    ui->s2fDirectoryEdit->setText(chosen);
    setValue("s2fDirectoryPath", chosen);
}

void vSettings::refreshHighlighterTab()
{
    struct PenControls
    {
        const Pen& pen;
        QPushButton* button;
        QLabel* opacity;
        QDoubleSpinBox* width;
    };
    const PenControls controls[] = {
        {leftPen, ui->highlighterLeftButton, ui->highlighterLeftOpacityLabel, ui->highlighterLeftWidthBox},
        {rightPen, ui->highlighterRightButton, ui->highlighterRightOpacityLabel, ui->highlighterRightWidthBox},
    };
    for (const PenControls& each : controls) {
        const Pen& pen = each.pen;
        // name() gives "#rrggbb" without alpha, so the button shows the colour at full strength;
        // the opacity is shown separately in its label.
        each.button->setStyleSheet("background-color: " + getColor(penKey(pen, "Color"), pen.color).name());
        const double opacity = getDouble(penKey(pen, "Opacity"), pen.opacity);
        // Opacity from 0 to 1 is shown as 0 to 255, rounded down: the right pen's default of 0.3
        // shows as 76.
        each.opacity->setText(QString::number(int(std::floor(opacity * 255))));
        // Setting the value it already has emits nothing, so no write loop.
        each.width->setValue(getDouble(penKey(pen, "Width"), pen.width));
    }
}

void vSettings::chooseHighlighterColor()
{
    // Any sender other than the left colour button is treated as the right one.
    const Pen& pen = sender()->objectName() == leftPen.button ? leftPen : rightPen;
    QColor initial = getColor(penKey(pen, "Color"), pen.color);
    // The stored opacity becomes the initial alpha, so the alpha slider opens where it was last
    // left.
    initial.setAlphaF(getDouble(penKey(pen, "Opacity"), pen.opacity));

    QColor chosen = QColorDialog::getColor(initial, dialog, tr(pen.colorDialogTitle),
                                           QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    // The alpha is split off as the opacity and the colour is stored opaque; for example, a chosen
    // alpha of 255 stores 1.0, and the label then shows 255.
    setValue(penKey(pen, "Opacity"), chosen.alphaF());
    chosen.setAlpha(255);
    setValue(penKey(pen, "Color"), chosen);
    refreshHighlighterTab();
}

void vSettings::highlighterWidthChanged(double value)
{
    const Pen& pen = sender()->objectName() == "highlighterLeftWidthBox" ? leftPen : rightPen;
    setValue(penKey(pen, "Width"), value);
    refreshHighlighterTab();
}

void vSettings::screenRadioClicked()
{
    // Writes the entry that matches the clicked radio: "screen_as_cursor" sets "screen_as" to 1.
    for (const ScreenChoice& choice : screenChoices) {
        if (sender()->objectName() == choice.radio)
            setValue(choice.key, choice.value);
    }
}

// Checks the radios that match the settings; nothing is written, as the
// radios write only when clicked.
void vSettings::syncScreenRadios()
{
    for (const ScreenChoice& choice : screenChoices) {
        auto* radio = dialog->findChild<QRadioButton*>(choice.radio);
        // A key that was never written reads as 0, so the value-0 radio of each group starts
        // checked.
        if (getInt(choice.key, 0) == choice.value)
            radio->setChecked(true);
    }
}
