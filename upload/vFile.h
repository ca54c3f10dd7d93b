#pragma once

#include <QObject>

// Saves pictures to time-stamped files instead of uploading them.
class vFile : public QObject
{
    Q_OBJECT

public:
    // The path of the written file, "E:0" when it cannot be written, or
    // "E:IGNORE" when the user cancelled the choice of a directory.
    QString save(const QByteArray& data, const QString& format);

    // Writes into dir under a name made of the current time that no existing
    // file has; a null string when nothing could be written.
    static QString saveInto(const QString& dir, const QByteArray& data, const QString& format);
};
