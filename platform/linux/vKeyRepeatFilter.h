#pragma once

#include <QHash>

// Tells a key's first press from the presses X auto-repeat sends while it is
// held. Depending on the client, a repeat comes either as one more press of a
// key still down, or as a release immediately followed by a press carrying
// the very same server time.
class vKeyRepeatFilter
{
public:
    // True for a fresh press; false for a repeat. A fresh press marks the key
    // held until its release.
    bool acceptPress(unsigned int keycode, unsigned int time);
    void release(unsigned int keycode, unsigned int time);

private:
    struct KeyState
    {
        bool held = false;
        bool released = false;
        unsigned int releaseTime = 0;
    };

    QHash<unsigned int, KeyState> keys;
};
