#include "vDll.h"

#include "vSettings.h"

#include <QStringList>

const char* const vDll::libraryName = "vSenderDll32";

vDll::vDll(const QString& fileName)
{
    library.setFileName(fileName);
    if (!library.load())
        return;
    hookInstall = reinterpret_cast<Call>(library.resolve("hookInstall"));
    hookUninstall = reinterpret_cast<Call>(library.resolve("hookUninstall"));
    addWatchingApp = reinterpret_cast<NameCall>(library.resolve("addWatchingApp"));
    clearWatchingApps = reinterpret_cast<Call>(library.resolve("clearWatchingApps"));
    setHWND = reinterpret_cast<WindowCall>(library.resolve("setHWND"));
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
    hwnd = window;
    if (library.isLoaded() && setHWND)
        setHWND(hwnd);
}

QString vDll::pathFromText(const QString& text)
{
    QString units = text.left(maxTextUnits);
    const int end = units.indexOf(QChar(0));
    if (end >= 0)
        units.truncate(end);
    return units.mid(4);
}
