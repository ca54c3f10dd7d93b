/*
 * Binds to the media-player hook library by file name and resolves its five exports by name, any
 * of which may be missing; every call checks its pointer first. The constructor pushes the player
 * names from the "MPNames" setting before it installs the hook, and the destructor uninstalls it.
 * setHwnd remembers the window and forwards it. Two static helpers deal with texts the library
 * hands back: pathFromText pulls the path out of one, and openPicture opens that path only when
 * its bytes are a picture.
 */
#include "vDll.h"

#include "vLibraryFolder.h"
#include "vSettings.h"
#include "vUploadRequest.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>

const char* const vDll::libraryName = "vSenderDll32";

vDll::vDll()
    : vDll(vLibraryFolder::fileFor(QString::fromLatin1(libraryName)))
{
}

vDll::vDll(const QString& fileName)
{
    library.setFileName(fileName);
    // On a failed load every pointer stays null, so applySettings and setHwnd then do nothing.
    if (!library.load())
        return;
    hookInstall = reinterpret_cast<Call>(library.resolve("hookInstall"));
    hookUninstall = reinterpret_cast<Call>(library.resolve("hookUninstall"));
    addWatchingApp = reinterpret_cast<NameCall>(library.resolve("addWatchingApp"));
    clearWatchingApps = reinterpret_cast<Call>(library.resolve("clearWatchingApps"));
    setHWND = reinterpret_cast<WindowCall>(library.resolve("setHWND"));
    // The name list is set before the hook goes in, so it watches the right players from the
    // start.
    applySettings();
    if (hookInstall)
        hookInstall();
}

vDll::~vDll()
{
    if (library.isLoaded() && hookUninstall)
        hookUninstall();
}

void vDll::applySettings()
{
    if (!library.isLoaded())
        return;
    // Cleared first so a repeated call replaces the list and does not add to it.
    if (clearWatchingApps)
        clearWatchingApps();
    // Blanks after the commas stay part of the names.
    const QStringList names =
        vSettings::instance()->getValue("MPNames", QString()).split(',', Qt::SkipEmptyParts, Qt::CaseSensitive);
    for (const QString& name : names) {
        if (addWatchingApp)
            addWatchingApp(name.utf16());
    }
}

void vDll::setHwnd(quint32 window)
{
    // Kept even without a library.
    hwnd = window;
    if (library.isLoaded() && setHWND)
        setHWND(hwnd);
}

QString vDll::pathFromText(const QString& text)
{
    // For example, "abcd/tmp/x.png" followed by a NUL and more text gives "/tmp/x.png"; a text
    // shorter than five units gives an empty path.
    QString units = text.left(maxTextUnits);
    const int end = units.indexOf(QChar(0));
    if (end >= 0)
        units.truncate(end);
    return units.mid(4);
}

QSharedPointer<QFile> vDll::openPicture(const QString& path, QString* error)
{
    QSharedPointer<QFile> file = vUploadRequest::openFile(path, error);
    if (!file)
        return file;
    // Told by the bytes alone; text formats (XPM, XBM, SVG, PBM) are left
    // out, since ordinary text files can pass for them.
    static const QList<QByteArray> pictures = {"png", "jpeg", "bmp", "gif", "webp", "tiff"};
    // Found from the content alone; an unknown format is empty and so is not in the list.
    const QByteArray format = QImageReader::imageFormat(file.data());
    QImageReader reader(file.data(), format);
    // A valid size means the reader could parse the header, which turns away files that only begin
    // like a picture.
    const bool picture = pictures.contains(format) && reader.size().isValid();
    // Reading the header moved the file position; without rewinding, the upload would miss the
    // first bytes.
    if (!picture || !file->seek(0)) {
        *error = tr("A media player handed over a file that is no picture; it was not uploaded: %1").arg(path);
        return {};
    }
    return file;
}
