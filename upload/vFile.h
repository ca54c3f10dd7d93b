#pragma once

#include <QObject>

class QFile;
class QIODevice;

// Saves pictures to time-stamped files instead of uploading them.
class vFile : public QObject
{
    Q_OBJECT

public:
    // The path of the written file, "E:0" followed by the reason when it
    // cannot be written, or "E:IGNORE" when the user cancelled the choice of
    // a directory.
    QString save(const QByteArray& data, const QString& format);
    // The same for what an open file holds, copied in pieces: a file may be
    // far larger than memory holds at once.
    QString save(QIODevice& source, const QString& format);

    // Writes into dir under a name made of the current time that no existing
    // file has. A null string, with the reason in error, when the whole of
    // it could not be written; nothing of it is left behind then.
    static QString saveInto(const QString& dir, QIODevice& source, const QString& format, QString* error = nullptr);
    static QString saveInto(const QString& dir, const QByteArray& data, const QString& format,
                            QString* error = nullptr);

private:
    static bool copy(QIODevice& source, QFile& target, QString* error);
};
