#pragma once

#include <QPixmap>

class QKeyEvent;
class QWidget;
class vSender;

// What the highlighter and the filter window share: where their picture
// comes from, how they appear, how they read letter keys and how they hand
// their result on.
class vEditorWindow
{
public:
    // The clipboard's picture, else the picture file the clipboard names,
    // else a fresh screenshot; null when there is none (the user may have
    // cancelled the choice of a screen).
    static QPixmap takePicture(vSender* mainWindow);

    // Maximized on the screen that screenshots come from, in front.
    static void present(QWidget* window);

    // The letter among letters whose key position was pressed, else 0.
    static char letterOf(const QKeyEvent* event, const char* letters);

    // Leaves the picture on the clipboard.
    static void copy(const QPixmap& picture);
    // Leaves the picture on the clipboard and uploads it from there.
    static void upload(const QPixmap& picture, vSender* mainWindow, int kind);
};
