#pragma once

#include <QString>

// Where the program's own run-time libraries lie (the media-player hook
// library and the webcam module). An installed program in <prefix>/bin
// keeps them in its private folder <prefix>/lib/vsender, as Linux
// distributions want; anywhere else, such as the build folder, a copy
// carried around or on Windows, they lie beside the program.
class vLibraryFolder
{
public:
    static QString path();
    // The file to load for a library's bare name, for QLibrary, which adds
    // the platform's prefix and suffix ("lib", ".so", ".dll").
    static QString fileFor(const QString& name);
};
