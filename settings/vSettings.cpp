#include "vSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

const char* const vSettings::defaultServerAddress = "127.0.0.1:8741";

vSettings* vSettings::instance()
{
    static vSettings* const settings = new vSettings;
    return settings;
}

vSettings::vSettings()
{
    const QString fromFile = readServerAddress(QCoreApplication::applicationDirPath() + "/server.txt");
    setValue("serverAddress", fromFile.isNull() ? QString::fromLatin1(defaultServerAddress) : fromFile);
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
    return word.isNull() ? QString("") : word;
}

QVariant vSettings::lookup(const QString& key, const QVariant& defaultValue) const
{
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
