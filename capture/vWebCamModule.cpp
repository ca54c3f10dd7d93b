/*
 * The webcam window is reached through a static opener pointer, which a Registration sets when its
 * code is loaded. open() loads the module only while the opener is null, so the library is loaded
 * once. load() resolves the file through vLibraryFolder and tells the user why loading failed.
 * Destroying the local QLibrary does not unload the module, so the opener stays valid.
 */
#include "vWebCamModule.h"

#include "vLibraryFolder.h"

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

QWidget* vWebCamModule::open(QWidget* parent)
{
    // Once an opener is set, later calls skip loading.
    if (!opener && !load(parent))
        return nullptr;
    return opener();
}

// Loading the module runs its Registration.
bool vWebCamModule::load(QWidget* parent)
{
    QLibrary module(vLibraryFolder::fileFor(QLatin1String(libraryName)));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    // A module that loads but sets no opener counts as a failure.
    if (module.load() && opener)
        return true;
    const QString reason =
        module.isLoaded() ? tr("%1 holds no webcam window").arg(module.fileName()) : module.errorString();
    QMessageBox::critical(parent, tr("Error"), tr("The webcam window cannot be loaded: %1").arg(reason),
                          QMessageBox::Ok);
    return false;
}
