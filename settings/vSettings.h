#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

// The in-memory store of every option. Values live as long as the process;
// only the server address comes from outside (server.txt beside the program).
class vSettings : public QObject
{
    Q_OBJECT

public:
    static vSettings* instance();

    // Built in server address: the bundled reference server on loopback.
    static const char* const defaultServerAddress;

    bool getBool(const QString& key, bool defaultValue) const;
    int getInt(const QString& key, int defaultValue) const;
    QString getValue(const QString& key, const QString& defaultValue) const;
    double getDouble(const QString& key, double defaultValue) const;
    QColor getColor(const QString& key, const QColor& defaultValue) const;

    void setValue(const QString& key, const QVariant& value);

    // First word of a server.txt, or a null string when it cannot be read.
    static QString readServerAddress(const QString& path);

signals:
    void settingsChanged();

private:
    vSettings();
    QVariant lookup(const QString& key, const QVariant& defaultValue) const;

    QHash<QString, QVariant> values;
};
