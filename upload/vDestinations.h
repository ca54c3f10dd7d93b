#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class vCustomUploader;

// Where uploads go: the image server of server.txt, or one of the custom
// uploaders the user imported. Both are configuration and survive a
// restart: imported uploaders are copies of their .sxcu files in the user's
// configuration folder ("uploaders" in e.g. ~/.config/vsender), the choice
// is the first line of "destination" beside them, an uploader's name or
// "server" (also when the file is missing or empty).
class vDestinations : public QObject
{
    Q_OBJECT

public:
    static vDestinations* instance();

    // What stands for the image server on the command line and in the file.
    static const char* const serverName;

    // The names of the imported uploaders, in order.
    QStringList uploaders() const;
    // The chosen uploader's name; empty when the image server is chosen.
    QString chosen() const;
    // The name shown for the chosen destination.
    QString chosenTitle() const;
    // Reads the chosen uploader's file; false, with an "E:" text saying why,
    // when it is gone or no longer works.
    bool chosenUploader(vCustomUploader* uploader, QString* error) const;

    // Chooses an imported uploader by name (in any case), or the image
    // server for "server"; false, with the reason, for an unknown name or a
    // choice that cannot be written.
    bool choose(const QString& name, QString* error);
    // Checks a .sxcu file, stores a copy and chooses it. False, with the
    // reason in one sentence, when it cannot work; nothing is stored then.
    bool import(const QString& path, QString* name, QString* error);
    // Reads the folder and the choice again, as another start may have
    // changed them.
    void reload();
    // From now on reads them again whenever they change on disk.
    void watch();

    // Whether a file is to be imported as an uploader rather than uploaded.
    static bool isUploaderFile(const QString& path);

    // What the user is told when uploads go to another destination: an
    // uploader's name, or empty for the image server.
    static QString chosenText(const QString& name);

    static QString uploadersFolder();
    static QString destinationFile();

signals:
    // The uploaders or the choice changed.
    void changed();
    // Another start (or an edit of the file) chose another destination.
    void chosenElsewhere(const QString& name);

private:
    vDestinations();

    QString storedPath(const QString& name) const;
    QString nameOf(const QString& given) const;
    bool writeChoice(const QString& name, QString* error);

    QMap<QString, QString> files; // an uploader's name, its file
    QString current;
    QFileSystemWatcher* watcher = nullptr;
};
