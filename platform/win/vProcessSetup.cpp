#include "vProcessSetup.h"

void vProcessSetup::beforeApplication()
{
    // Nothing to do: Qt's Windows platform loads OpenGL only for a window
    // that uses it, and the Windows heap gives large blocks straight back to
    // the system when they are freed.
}
