#pragma once

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QObject>

class QWidget;

// The translucent "glass" look of the main window: whether the desktop
// composes windows, the accent colour used when it does not, and a signal
// when either of them changes while the program runs.
class vWindowGlass : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    static vWindowGlass* instance();

    bool isCompositionEnabled() const;
    // Whether windows keep a surface with an alpha channel even while they
    // paint themselves opaque: where a compositor may start at any time and
    // the channel cannot be added to an existing native window.
    bool keepsAlphaChannel() const;
    QColor colorizationColor() const;
    void extendFrameIntoClientArea(QWidget* window);
    void resetExtendedFrame(QWidget* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void changed();

private:
    vWindowGlass();
    ~vWindowGlass() override;

    // How the desktop reports composition differs per platform.
    struct Private;
    Private* d;
};
