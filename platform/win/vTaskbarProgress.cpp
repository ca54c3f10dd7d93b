/*
 * Drives the Windows taskbar's progress indicator through one process-wide ITaskbarList3 object,
 * created and initialised when the singleton is built. If creation or HrInit fails, the pointer
 * stays null: isAvailable reports false and every setter returns without effect. release drops the
 * interface early, and the setters do nothing after that.
 */
#include "vTaskbarProgress.h"

#include <windows.h>
#include <shobjidl.h>

// COM is already initialised on the GUI thread by Qt, which is the only
// thread that touches the taskbar.
struct vTaskbarProgress::Private
{
    ITaskbarList3* taskbar = nullptr;

    void connect()
    {
        void* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object)))
            return;
        taskbar = static_cast<ITaskbarList3*>(object);
        if (FAILED(taskbar->HrInit()))
            disconnect();
    }

    void disconnect()
    {
        if (!taskbar)
            return;
        taskbar->Release();
        taskbar = nullptr;
    }
};

namespace {
HWND toHandle(WId window)
{
    return reinterpret_cast<HWND>(window);
}
} // namespace

vTaskbarProgress* vTaskbarProgress::instance()
{
    static vTaskbarProgress* const progress = new vTaskbarProgress;
    return progress;
}

vTaskbarProgress::vTaskbarProgress()
    : d(new Private)
{
    d->connect();
}

vTaskbarProgress::~vTaskbarProgress()
{
    d->disconnect();
    delete d;
}

bool vTaskbarProgress::isAvailable() const
{
    return d->taskbar != nullptr;
}

void vTaskbarProgress::setState(WId window, int state)
{
    if (!d->taskbar)
        return;
    // Any state other than Normal clears the indicator; no other style is ever shown.
    d->taskbar->SetProgressState(toHandle(window), state == Normal ? TBPF_NORMAL : TBPF_NOPROGRESS);
}

void vTaskbarProgress::setValue(WId window, qint64 completed, qint64 total)
{
    // An unknown total arrives as -1; the taskbar takes unsigned values only.
    if (!d->taskbar || total <= 0)
        return;
    // A completed count outside 0..total is clamped, so 150 of 100 shows full and -5 shows empty.
    const qint64 done = qBound<qint64>(0, completed, total);
    d->taskbar->SetProgressValue(toHandle(window), ULONGLONG(done), ULONGLONG(total));
}

void vTaskbarProgress::release()
{
    d->disconnect();
}
