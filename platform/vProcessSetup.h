#pragma once

// Settings of the process that must be made before QApplication exists.
class vProcessSetup
{
public:
    // Keeps what the program does not use out of memory: no OpenGL stack
    // unless the user asks for one, and large blocks (pictures, uploads)
    // handed back to the system when they are freed.
    static void beforeApplication();
};
