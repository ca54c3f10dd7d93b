/*
 * Measures one shared timeline: begin starts the elapsed clock on first use and resets both
 * reference points, and mark prints the time since begin and since the previous mark.
 */
#include "vTiming.h"

#include <QElapsedTimer>

#include <atomic>

Q_LOGGING_CATEGORY(vTimingLog, "vsender.timing", QtWarningMsg)

namespace {

QElapsedTimer& timeline()
{
    static QElapsedTimer timer;
    return timer;
}

std::atomic<qint64> started{0};
std::atomic<qint64> previous{0};

void print(const char* what, qint64 now)
{
    // The atomic exchange reads and replaces the previous mark in one step, so concurrent marks
    // each get their own delta.
    const qint64 last = previous.exchange(now);
    qCDebug(vTimingLog, "%8.1f ms  %+7.1f ms  %s", (now - started) / 1e6, (now - last) / 1e6, what);
}

} // namespace

namespace vTiming {

void begin(const char* what)
{
    if (!vTimingLog().isDebugEnabled())
        return;
    if (!timeline().isValid())
        timeline().start();
    const qint64 now = timeline().nsecsElapsed();
    started = now;
    previous = now;
    print(what, now);
}

void mark(const char* what)
{
    if (vTimingLog().isDebugEnabled() && timeline().isValid())
        print(what, timeline().nsecsElapsed());
}

} // namespace vTiming
