/*
 * Measures the longest gap between the 10 ms timer's ticks on the event loop.
 */
#include "vHeartbeat.h"

Heartbeat::Heartbeat()
{
    sinceLastTick.start();
    connect(&timer, &QTimer::timeout, this, [this] { longest = qMax(longest, sinceLastTick.restart()); });
    timer.start(10);
}
