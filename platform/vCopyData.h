#pragma once

#include <QByteArray>
#include <QString>
#include <qwindowdefs.h>

// A text that another component hands to one of our windows: the
// WM_COPYDATA message on Windows, the "_VSENDER_COPYDATA" property (16-bit
// units) on X11. Used by the media player bridge.
namespace vCopyData {

// True when the native event delivers such a text to exactly this window.
bool isAddressedTo(const QByteArray& eventType, void* message, WId window);

// The text's UTF-16 units as they were sent, at most maxUnits of them, for
// an event that isAddressedTo() accepted. On X11 the property is deleted,
// so the sender may hand over the next one.
QString take(void* message, int maxUnits);

} // namespace vCopyData
