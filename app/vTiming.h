#pragma once

#include <QLoggingCategory>

// Where the time goes between a command and its result. Off by default;
// QT_LOGGING_RULES="vsender.timing.debug=true" prints each mark with the
// milliseconds since the command began and since the previous mark.
Q_DECLARE_LOGGING_CATEGORY(vTimingLog)

namespace vTiming {

// Starts a new timeline; any thread may add marks to it.
void begin(const char* what);
void mark(const char* what);

} // namespace vTiming
