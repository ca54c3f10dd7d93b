#include "vLogonName.h"

#include <windows.h>

QString vLogonName::current()
{
    // The longest logon name is 256 characters, plus the terminating zero.
    wchar_t buffer[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(buffer, &size))
        return QString();
    return QString::fromWCharArray(buffer);
}
