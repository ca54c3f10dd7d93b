#pragma once

#include <QCoreApplication>

class QWidget;

// The webcam window is built into a module of its own, loaded the first time
// a webcam window is asked for, so that the camera and sound libraries it
// needs stay out of the program until then. The module announces its window
// by making a Registration when it is loaded; a program that links the
// window in directly has it announced from the start.
class vWebCamModule
{
    Q_DECLARE_TR_FUNCTIONS(vWebCamModule)

public:
    using Opener = QWidget* (*)();

    struct Registration
    {
        explicit Registration(Opener opener);
    };

    // Opens a webcam window, loading the module first when needed. The
    // window may give up at once (no camera); null when it did not open or
    // the module could not be loaded, which the user is told.
    static QWidget* open(QWidget* parent);

private:
    static bool load(QWidget* parent);

    static Opener opener;
};
