#pragma once

#include <QWidget>

// Mirrors the upload progress on the program's taskbar or launcher entry.
// Where the desktop offers no such thing every call does nothing.
class vTaskbarProgress
{
public:
    enum State { NoProgress = 0, Normal = 1 };

    static vTaskbarProgress* instance();

    void setState(WId window, int state);
    void setValue(WId window, qint64 completed, qint64 total);
    // Drops the connection to the taskbar; later calls do nothing.
    void release();

    bool isAvailable() const;

private:
    vTaskbarProgress();
    ~vTaskbarProgress();
    vTaskbarProgress(const vTaskbarProgress&) = delete;
    vTaskbarProgress& operator=(const vTaskbarProgress&) = delete;

    struct Private;
    Private* d;
};
