/*
 * Remembers, per keycode, whether the key is down and the time of its last release; acceptPress
 * turns away a press of a key still held, or one carrying that release's exact time.
 */
#include "vKeyRepeatFilter.h"

bool vKeyRepeatFilter::acceptPress(unsigned int keycode, unsigned int time)
{
    KeyState& key = keys[keycode];
    const bool repeated = key.held || (key.released && key.releaseTime == time);
    key.held = true;
    return !repeated;
}

void vKeyRepeatFilter::release(unsigned int keycode, unsigned int time)
{
    KeyState& key = keys[keycode];
    key.held = false;
    key.released = true;
    key.releaseTime = time;
}
