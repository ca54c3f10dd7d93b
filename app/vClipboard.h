#pragma once

class QImage;
class QString;

// Puts the program's results on the system clipboard.
//
// A Wayland compositor lets a program replace the clipboard only with an
// input event newer than the one it last used for it, and a hotkey's action
// brings none: the second result in a row would be refused, and the first
// lost with it. A program may always withdraw its own content, though, and
// an empty clipboard takes any new content, so there the program's own
// content is withdrawn first.
class vClipboard
{
public:
    static void setText(const QString& text);
    static void setImage(const QImage& image);

private:
    static void withdrawOwnContent();
};
