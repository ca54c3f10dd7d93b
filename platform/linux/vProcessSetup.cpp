#include "vProcessSetup.h"

#include <QByteArray>

#include <malloc.h>

void vProcessSetup::beforeApplication()
{
    // No window of the program draws with OpenGL, but Qt's X11 platform loads
    // the whole OpenGL stack (Mesa, LLVM: tens of MiB) at start without this.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // glibc raises its mmap threshold after a large block is freed, so later
    // pictures come from the heap and stay resident when the program rests.
    // A fixed threshold keeps every block of a mebibyte or more in a mapping
    // of its own, returned on free.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}
