#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QDialog;

namespace Ui {
class vSettingsClass;
}

// The in-memory store of every option. Values live as long as the process;
// only the server address comes from outside (server.txt, see vConfigFiles).
// It also owns the "Settings" dialog, where every control writes its option
// the moment it is used; at most one such dialog is open.
class vSettings : public QObject
{
    Q_OBJECT

public:
    static vSettings* instance();
    ~vSettings() override;

    // Built in server address: the bundled reference server on loopback.
    static const char* const defaultServerAddress;

    bool getBool(const QString& key, bool defaultValue) const;
    int getInt(const QString& key, int defaultValue) const;
    QString getValue(const QString& key, const QString& defaultValue) const;
    double getDouble(const QString& key, double defaultValue) const;
    QColor getColor(const QString& key, const QColor& defaultValue) const;

    void setValue(const QString& key, const QVariant& value);

    // Opens the dialog on the given tab, or brings the open one forward
    // and switches it to that tab.
    void showDialog(int tab);

    // First word of a server.txt, or a null string when it cannot be read.
    static QString readServerAddress(const QString& path);

signals:
    void settingsChanged();

private slots:
    void mediaPlayersToggled(bool checked);
    void mediaPlayerNamesChanged(const QString& names);
    void saveToFileToggled(bool checked);
    void saveIntoDirectoryToggled();
    void askForDirectoryToggled();
    void browseForDirectory();
    void chooseHighlighterColor();
    void highlighterWidthChanged(double value);
    void screenRadioClicked();

private:
    vSettings();
    QVariant lookup(const QString& key, const QVariant& defaultValue) const;

    void setUpMediaPlayersTab();
    void setUpSaveToFileTab();
    void applySaveToFileState(bool enabled);
    void refreshHighlighterTab();
    void syncScreenRadios();

    QHash<QString, QVariant> values;
    std::unique_ptr<Ui::vSettingsClass> ui;
    QPointer<QDialog> dialog;
};
