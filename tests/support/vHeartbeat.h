#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A timer that ticks every few milliseconds on the GUI thread and keeps the
// longest time between two ticks: how long the event loop was kept from
// answering the user.
class Heartbeat : public QObject
{
public:
    // Longer than any pause of a window that answers, even on a machine
    // busy with other work; far shorter than a window frozen by a download.
    static const qint64 frozenMs = 3000;

    Heartbeat();

    qint64 longestGapMs() const { return longest; }
    bool keptAnswering() const { return longest < frozenMs; }

private:
    QTimer timer;
    QElapsedTimer sinceLastTick;
    qint64 longest = 0;
};
