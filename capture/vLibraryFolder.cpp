#include "vLibraryFolder.h"

#include <QCoreApplication>
#include <QDir>

QString vLibraryFolder::path()
{
    const QDir program(QCoreApplication::applicationDirPath());
#ifdef VSENDER_PRIVATE_LIBRARY_DIR
    // Only the installed layout is looked for, so that nothing beside an
    // arbitrary folder (a program copied into /tmp/x, say) is ever loaded.
    if (program.dirName() == QLatin1String(VSENDER_INSTALLED_PROGRAM_DIR))
        return QDir::cleanPath(program.filePath(QStringLiteral(VSENDER_PRIVATE_LIBRARY_DIR)));
#endif
    return program.path();
}

QString vLibraryFolder::fileFor(const QString& name)
{
    return path() + '/' + name;
}
