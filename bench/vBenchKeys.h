#pragma once

#include <xcb/xcb.h>

#include <initializer_list>

// Presses the keys in order and releases them in reverse through XTest, the
// way a keyboard's keys reach the X server.
void pressKeys(std::initializer_list<xcb_keysym_t> keysyms);
