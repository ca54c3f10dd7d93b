#include "vFile.h"

#include "vSettings.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace {

const int maxNameAttempts = 1000;
// What one step of a copy holds in memory.
const qint64 pieceSize = 1 << 20;

} // namespace

QString vFile::save(const QByteArray& data, const QString& format)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    return save(source, format);
}

QString vFile::save(QIODevice& source, const QString& format)
{
    QString dir;
    if (vSettings::instance()->getInt("s2fSaveType", 1) == 1) {
        // No directory chosen yet: the same default as the settings dialog.
        dir = vSettings::instance()->getValue("s2fDirectoryPath", "");
        if (dir.isEmpty())
            dir = QDir::homePath();
    } else {
        dir = QFileDialog::getExistingDirectory(nullptr, tr("Select directory where screenshot will be saved"),
                                                QString(),
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        if (dir.isNull())
            return "E:IGNORE";
    }
    QString error;
    const QString path = saveInto(dir, source, format, &error);
    return path.isNull() ? "E:0 " + tr("Could not save into %1: %2").arg(QDir::toNativeSeparators(dir), error)
                         : path;
}

QString vFile::saveInto(const QString& dir, const QByteArray& data, const QString& format, QString* error)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    return saveInto(dir, source, format, error);
}

QString vFile::saveInto(const QString& dir, QIODevice& source, const QString& format, QString* error)
{
    QString reason;
    const QString stem = dir + "/" + QDateTime::currentDateTime().toString("yyyy-MM-dd hh.mm.ss.zzz");
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        // Joined, not formatted: the directory may hold "%1" of its own.
        const QString counter = attempt == 1 ? QString() : " (" + QString::number(attempt) + ")";
        const QString path = stem + counter + "." + format;
        // Created exclusively, so a picture saved in the same millisecond
        // never replaces another one. Unbuffered, so that each write reports
        // its own failure.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (QFile::exists(path))
                continue;
            reason = file.errorString();
            break;
        }
        if (copy(source, file, &reason))
            return path;
        file.remove();
        break;
    }
    if (error)
        *error = reason.isEmpty() ? tr("every name of this moment is taken") : reason;
    return QString();
}

// Every piece read is written whole, and the file is closed without error,
// or the copy has failed.
bool vFile::copy(QIODevice& source, QFile& target, QString* error)
{
    QByteArray piece(int(pieceSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(piece.data(), pieceSize);
        if (got < 0) {
            *error = source.errorString();
            return false;
        }
        if (got == 0)
            break;
        // A short write is tried again for the rest, which then says why
        // the system took no more.
        for (qint64 done = 0; done < got;) {
            const qint64 written = target.write(piece.constData() + done, got - done);
            if (written <= 0) {
                *error = target.errorString();
                return false;
            }
            done += written;
        }
    }
    // Closing reports what the system could not store after all.
    target.close();
    if (target.error() != QFileDevice::NoError) {
        *error = target.errorString();
        return false;
    }
    return true;
}
