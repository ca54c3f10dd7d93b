// A stand-in for the media-player hook library that only records how it is
// called, one line per call: "hookInstall", "hookUninstall",
// "clearWatchingApps", "addWatchingApp NAME" (UTF-8), "setHWND WINDOW".
// Tests load it under the real library's name and read the record through
// two extra exports.

#include <QString>

#include <cstdint>
#include <string>

#define HOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string calls;

void record(const std::string& call)
{
    calls += call + "\n";
}

} // namespace

HOOK_EXPORT void hookInstall()
{
    record("hookInstall");
}

HOOK_EXPORT void hookUninstall()
{
    record("hookUninstall");
}

HOOK_EXPORT void clearWatchingApps()
{
    record("clearWatchingApps");
}

HOOK_EXPORT void addWatchingApp(const char16_t* name)
{
    record("addWatchingApp " + QString::fromUtf16(name).toStdString());
}

HOOK_EXPORT void setHWND(uint32_t window)
{
    record("setHWND " + std::to_string(window));
}

HOOK_EXPORT const char* recordedCalls()
{
    return calls.c_str();
}

HOOK_EXPORT void clearRecordedCalls()
{
    calls.clear();
}
