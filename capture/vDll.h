#pragma once

#include <QLibrary>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QFile;

// The library's exports use the C calling convention of 32-bit Windows.
#ifdef Q_OS_WIN
#define VSENDER_HOOK_CALL __cdecl
#else
#define VSENDER_HOOK_CALL
#endif

// The bridge to the media-player hook library, a separate component loaded
// at run time: it is told which player executables to watch and which
// window to hand their files to. A missing library leaves the bridge inert.
class vDll : public QObject
{
    Q_OBJECT

public:
    // The library's bare name ("vSenderDll32.dll", "libvSenderDll32.so"),
    // looked for in the program's library folder (vLibraryFolder).
    static const char* const libraryName;
    // What a handed-over text may hold, in UTF-16 units.
    static const int maxTextUnits = 259;

    // The library of the program's library folder, or another file.
    vDll();
    explicit vDll(const QString& fileName);
    ~vDll() override;

    void applySettings();
    void setHwnd(quint32 window);

    // The file path in a text handed over by the library: at most
    // maxTextUnits units up to the first NUL, without the first four.
    static QString pathFromText(const QString& text);

    // Opens a file named by a handed-over text for upload. Any program on
    // the display can hand one over, so only a regular file whose bytes are
    // a picture (PNG, JPEG, BMP, GIF, WebP or TIFF, whatever its name says)
    // is taken. A null pointer, with the reason in error, otherwise.
    static QSharedPointer<QFile> openPicture(const QString& path, QString* error);

private:
    typedef void(VSENDER_HOOK_CALL* Call)();
    typedef void(VSENDER_HOOK_CALL* NameCall)(const ushort* name);
    typedef void(VSENDER_HOOK_CALL* WindowCall)(quint32 window);

    Call hookInstall = nullptr;
    Call hookUninstall = nullptr;
    NameCall addWatchingApp = nullptr;
    Call clearWatchingApps = nullptr;
    WindowCall setHWND = nullptr;
    QLibrary library;
    quint32 hwnd = 0;
};
