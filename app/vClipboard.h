#pragma once

class QImage;
class QMimeData;
class QString;

// Puts the program's results on the system clipboard, and reads it back.
//
// In a Wayland session the clipboard is set through vClipboardOwner, which
// uses input serials the compositor accepts; content the program offers there
// is read back from the program itself, never through the compositor.
class vClipboard
{
public:
    // Sets the clipboard up; call before the first window shows, because in a
    // Wayland session the clipboard needs to see the input events from the
    // start.
    static void prepare();

    static void setText(const QString& text);
    // Other programs that paste the picture get a PNG file made by
    // vPngEncoder.
    static void setImage(const QImage& image);

    // What the clipboard holds: the program's own content while it is there.
    static const QMimeData* mimeData();
    // Whether that is the program's own content.
    static bool ownsContent();

private:
    static void setContent(QMimeData* content);
};
