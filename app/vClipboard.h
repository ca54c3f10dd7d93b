#pragma once

#include <functional>

class QImage;
class QMimeData;
class QObject;
class QString;

// Puts the program's results on the system clipboard, and reads it back.
//
// In a Wayland session the clipboard is set through vClipboardOwner, which
// uses input serials the compositor accepts or needs none; content the
// program offers there is read back from the program itself, never through
// the compositor, and other programs' content through the owner where it
// can read it without the keyboard focus.
class vClipboard
{
public:
    // Sets the clipboard up; call before the first window shows, because in a
    // Wayland session the clipboard needs to see the input events from the
    // start.
    static void prepare();

    static void setText(const QString& text);
    // The same, and told once the desktop has answered whether the text is
    // on the clipboard now (a Wayland compositor may refuse it), unless
    // context is gone by then or the program set other content meanwhile.
    static void setText(const QString& text, QObject* context, const std::function<void(bool onClipboard)>& told);
    // Other programs that paste the picture get a PNG file made by
    // vPngEncoder.
    static void setImage(const QImage& image);

    // What the clipboard holds: the program's own content while it is there.
    static const QMimeData* mimeData();
    // Whether that is the program's own content.
    static bool ownsContent();

private:
    // The number the clipboard owner reports the content by; 0 where Qt's
    // clipboard took it.
    static int setContent(QMimeData* content);
};
