#pragma once

#include <QCoreApplication>
#include <QPixmap>

#include <functional>

class QKeyEvent;
class QWidget;

// What the highlighter and the filter window share: where their picture
// comes from, how they appear, how they read letter keys and how they hand
// their result on.
class vEditorWindow
{
    Q_DECLARE_TR_FUNCTIONS(vEditorWindow)

public:
    // Hands window the clipboard's picture, else the picture file the
    // clipboard names, else a fresh screenshot, which may come later; null
    // when there is none (the user may have cancelled the choice of a
    // screen). Nothing is handed on once the window is gone.
    static void takePicture(QWidget* window, const std::function<void(const QPixmap&)>& use);

    // Maximized on the screen that screenshots come from, in front.
    static void present(QWidget* window);

    // The letter among letters whose key position was pressed, else 0.
    static char letterOf(const QKeyEvent* event, const char* letters);

    // Leaves the picture on the clipboard.
    static void copy(const QPixmap& picture);
    // Leaves the picture on the clipboard and uploads it from there.
    static void upload(const QPixmap& picture, int kind);
};
