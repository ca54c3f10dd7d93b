#include "vFile.h"

#include "vSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace {
const int maxNameAttempts = 1000;
}

QString vFile::save(const QByteArray& data, const QString& format)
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
    const QString path = saveInto(dir, data, format);
    return path.isNull() ? QString("E:0") : path;
}

QString vFile::saveInto(const QString& dir, const QByteArray& data, const QString& format)
{
    const QString stem = dir + "/" + QDateTime::currentDateTime().toString("yyyy-MM-dd hh.mm.ss.zzz");
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        // Joined, not formatted: the directory may hold "%1" of its own.
        const QString counter = attempt == 1 ? QString() : " (" + QString::number(attempt) + ")";
        const QString path = stem + counter + "." + format;
        // Created exclusively, so a picture saved in the same millisecond
        // never replaces another one.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFile::exists(path))
                continue;
            return QString();
        }
        const bool written = file.write(data) == data.size() && file.flush();
        file.close();
        if (!written) {
            file.remove();
            return QString();
        }
        return path;
    }
    return QString();
}
