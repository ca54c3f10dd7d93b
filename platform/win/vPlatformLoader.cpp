// The back ends of this session's facilities: on Windows there is one kind.
#include "vClipboardOwner.h"
#include "vHotKeyPortal.h"
#include "vQtScreenGrabber.h"

vScreenGrabber* vScreenGrabber::instance()
{
    static vScreenGrabber* const grabber = new vQtScreenGrabber;
    return grabber;
}

vHotKeyPortal* vHotKeyPortal::instance()
{
    return nullptr;
}

vClipboardOwner* vClipboardOwner::instance()
{
    return nullptr;
}
