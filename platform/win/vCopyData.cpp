/*
 * Recognises WM_COPYDATA messages sent to a given window and reads their payload as UTF-16 text.
 */
#include "vCopyData.h"

#include <windows.h>

bool vCopyData::isAddressedTo(const QByteArray& eventType, void* message, WId window)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    return msg->message == WM_COPYDATA && msg->hwnd == reinterpret_cast<HWND>(window);
}

QString vCopyData::take(void* message, int maxUnits)
{
    const MSG* msg = static_cast<const MSG*>(message);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
    if (!data || !data->lpData)
        return QString();
    // cbData counts bytes, so it is halved into two-byte wchar_t units, dropping any odd trailing
    // byte, then capped at maxUnits.
    const int units = int(qMin<DWORD>(data->cbData / sizeof(wchar_t), DWORD(maxUnits)));
    return QString::fromWCharArray(static_cast<const wchar_t*>(data->lpData), units);
}
