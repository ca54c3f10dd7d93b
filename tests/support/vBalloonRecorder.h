#pragma once

#include <QStringList>

// Collects the balloons the program shows in this process, from its balloon
// log, as "title | text" entries. One recorder at a time.
class BalloonRecorder
{
public:
    BalloonRecorder();
    ~BalloonRecorder();

    QStringList balloons() const;
    QString last() const;
    void clear();
};
