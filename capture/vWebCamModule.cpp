#include "vWebCamModule.h"

#include "vLibraryFolder.h"
#include "vSender.h"

#include <QLibrary>
#include <QMessageBox>

namespace {
// The module's file name without the platform's prefix and suffix.
const char libraryName[] = "vsender_webcam";
} // namespace

vWebCamModule::Opener vWebCamModule::opener = nullptr;

vWebCamModule::Registration::Registration(Opener opener)
{
    vWebCamModule::opener = opener;
}

QWidget* vWebCamModule::open(vSender* mainWindow)
{
    if (!opener && !load(mainWindow))
        return nullptr;
    return opener(mainWindow);
}

// Loading the module runs its Registration.
bool vWebCamModule::load(vSender* mainWindow)
{
    QLibrary module(vLibraryFolder::fileFor(QLatin1String(libraryName)));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (module.load() && opener)
        return true;
    const QString reason =
        module.isLoaded() ? tr("%1 holds no webcam window").arg(module.fileName()) : module.errorString();
    QMessageBox::critical(mainWindow, tr("Error"), tr("The webcam window cannot be loaded: %1").arg(reason),
                          QMessageBox::Ok);
    return false;
}
