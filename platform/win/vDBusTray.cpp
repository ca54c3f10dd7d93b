/*
 * Windows never uses a D-Bus tray, so this always answers false.
 */
#include "vDBusTray.h"

bool vDBusTray::inUse()
{
    return false;
}
