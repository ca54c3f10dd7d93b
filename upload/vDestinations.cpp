/*
 * Keeps the map from uploader names to their stored .sxcu files and the chosen destination, both
 * rebuilt from disk by reload. import checks a file, stores a copy and chooses it; choose and
 * import go through writeChoice, which writes the name atomically and updates current. changed is
 * emitted after every reload and every written choice. The single instance is made on first use
 * and never deleted, and watch makes it follow changes on disk.
 */
#include "vDestinations.h"

#include "vConfigFiles.h"
#include "vCustomUploader.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSaveFile>

const char* const vDestinations::serverName = "server";

namespace {

// A file name made of the uploader's name: letters, digits, blanks, dots,
// hyphens and underscores, not starting with a dot.
QString fileStemOf(const QString& name)
{
    // Every other character becomes '_': "My/Host: 2" gives "My_Host_ 2"; "..." leaves nothing and
    // falls back to "uploader".
    QString stem;
    for (const QChar c : name)
        stem += c.isLetterOrNumber() || c == ' ' || c == '.' || c == '-' || c == '_' ? c : QChar('_');
    while (stem.startsWith('.'))
        stem.remove(0, 1);
    return stem.isEmpty() ? QString("uploader") : stem.left(100);
}

bool writeAtomically(const QString& path, const QByteArray& content, QString* error)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees half a
    // file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // A short write counts as failure, as does a failed commit.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit())
        return true;
    *error = file.errorString();
    return false;
}

} // namespace

vDestinations* vDestinations::instance()
{
    // Created on first call and never deleted.
    static vDestinations* const destinations = new vDestinations;
    return destinations;
}

vDestinations::vDestinations()
{
    reload();
}

QString vDestinations::uploadersFolder()
{
    return vConfigFiles::userFolder() + "/uploaders";
}

QString vDestinations::destinationFile()
{
    return vConfigFiles::userFolder() + "/destination";
}

void vDestinations::reload()
{
    // Rebuilt from scratch, so removed files disappear. Files that cannot be parsed give an empty
    // name and are left out.
    files.clear();
    const QDir folder(uploadersFolder());
    for (const QString& entry : folder.entryList({"*.sxcu"}, QDir::Files, QDir::Name)) {
        const QString name = vCustomUploader::nameInFile(folder.filePath(entry));
        // Names are compared in any case: of two files whose names differ only in case, the first
        // in file-name order wins.
        if (!name.isEmpty() && nameOf(name).isEmpty())
            files.insert(name, folder.filePath(entry));
    }
    QFile choice(destinationFile());
    current.clear();
    if (choice.open(QIODevice::ReadOnly))
        current = QString::fromUtf8(choice.readLine()).trimmed();
    // "server" in any case means the image server, stored as empty.
    if (current.compare(serverName, Qt::CaseInsensitive) == 0)
        current.clear();
    // Emitted even when nothing changed on disk.
    emit changed();
}

void vDestinations::watch()
{
    if (watcher)
        return;
    // A folder is watched, not the file: a file replaced by renaming another
    // one over it is no longer the file watched.
    QDir().mkpath(uploadersFolder());
    watcher = new QFileSystemWatcher({vConfigFiles::userFolder(), uploadersFolder()}, this);
    // writeChoice sets current before the watcher fires, so this process's own choice reads back
    // the same and does not raise chosenElsewhere.
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        const QString before = current;
        reload();
        if (current != before)
            emit chosenElsewhere(current);
    });
}

bool vDestinations::isUploaderFile(const QString& path)
{
    return path.endsWith(".sxcu", Qt::CaseInsensitive);
}

QStringList vDestinations::uploaders() const
{
    QStringList names = files.keys();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted case-insensitively: "alpha" comes before "Beta", unlike the map's own order.
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QString vDestinations::chosen() const
{
    return current;
}

QString vDestinations::chosenText(const QString& name)
{
    return name.isEmpty() ? tr("Uploads now go to the image server.")
                          : tr("Uploads now go to the uploader \"%1\".").arg(name);
}

QString vDestinations::chosenTitle() const
{
    return current.isEmpty() ? tr("Image server") : current;
}

// The stored name that matches in any case; empty for none.
QString vDestinations::nameOf(const QString& given) const
{
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (file.key().compare(given, Qt::CaseInsensitive) == 0)
            return file.key();
    }
    return QString();
}

bool vDestinations::chosenUploader(vCustomUploader* uploader, QString* error) const
{
    // current may name an uploader whose file has since gone; nameOf then gives empty.
    const QString name = nameOf(current);
    if (name.isEmpty()) {
        *error = "E:" + tr("The destination \"%1\" is not among the imported uploaders").arg(current);
        return false;
    }
    if (!vCustomUploader::readFile(files.value(name), uploader, error)) {
        *error = "E:" + tr("The uploader \"%1\" no longer works: %2").arg(name, *error);
        return false;
    }
    return true;
}

bool vDestinations::choose(const QString& given, QString* error)
{
    // An empty name also chooses the image server.
    const bool server = given.isEmpty() || given.compare(serverName, Qt::CaseInsensitive) == 0;
    const QString name = server ? QString(serverName) : nameOf(given);
    if (name.isEmpty()) {
        *error = tr("There is no uploader named \"%1\".").arg(given);
        return false;
    }
    return writeChoice(name, error);
}

bool vDestinations::writeChoice(const QString& name, QString* error)
{
    QString problem;
    if (!writeAtomically(destinationFile(), name.toUtf8() + "\n", &problem)) {
        *error = tr("The choice cannot be written to %1: %2.").arg(destinationFile(), problem);
        return false;
    }
    current = name == serverName ? QString() : name;
    emit changed();
    return true;
}

// A new uploader gets a file of its own; one imported again replaces its
// earlier copy.
QString vDestinations::storedPath(const QString& name) const
{
    const QString existing = nameOf(name);
    if (!existing.isEmpty())
        return files.value(existing);
    const QString stem = uploadersFolder() + "/" + fileStemOf(name);
    QString path = stem + ".sxcu";
    // Numbered copies: with "Host.sxcu" taken, "Host (2).sxcu", then "Host (3).sxcu".
    for (int number = 2; QFile::exists(path); ++number)
        path = stem + QString(" (%1).sxcu").arg(number);
    return path;
}

bool vDestinations::import(const QString& path, QString* name, QString* error)
{
    QByteArray content;
    vCustomUploader uploader;
    if (!vCustomUploader::readFile(path, &uploader, error, &content))
        return false;
    const QString target = storedPath(uploader.name);
    QString problem;
    if (!writeAtomically(target, content, &problem)) {
        *error = tr("The uploader cannot be stored in %1: %2.").arg(uploadersFolder(), problem);
        return false;
    }
    // Drops an earlier entry whose name differs only in case, so each name has one key.
    files.remove(nameOf(uploader.name));
    files.insert(uploader.name, target);
    *name = uploader.name;
    return writeChoice(uploader.name, error);
}
