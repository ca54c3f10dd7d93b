/*
 * Resolves file locations, trying the executable's folder before the standard user and system
 * folders; only serverFile() may return a path that does not exist.
 */
#include "vConfigFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char* const folderName = "vsender";

QString besideExecutable(const char* name)
{
    return QCoreApplication::applicationDirPath() + "/" + name;
}

} // namespace

QString vConfigFiles::serverFile()
{
    const QString beside = besideExecutable("server.txt");
    if (QFileInfo::exists(beside))
        return beside;
    const QString configured =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QString(folderName) + "/server.txt");
    // With no file anywhere, the path beside the executable is returned; readServerAddress() then
    // finds nothing there and the built-in address is used.
    return configured.isEmpty() ? beside : configured;
}

QString vConfigFiles::linkLog()
{
    const QString beside = besideExecutable("last.txt");
    if (QFileInfo::exists(beside))
        return beside;
    const QString user =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + folderName + "/last.txt";
    // Empty when neither file exists; no log is created here.
    return QFileInfo::exists(user) ? user : QString();
}

QString vConfigFiles::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" + folderName;
}
