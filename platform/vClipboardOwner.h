#pragma once

#include <QObject>

class QMimeData;

// Offers the program's content on the system clipboard where Qt's clipboard
// cannot: a Wayland compositor takes a new selection only with the serial of
// an input event newer than the current selection's, and Qt sends the serial
// of the last key press or click in its own windows, which a program woken
// by a global hotkey has never had (so its content is refused as soon as
// anything else is on the clipboard). Where the compositor lets clipboard
// managers in, the clipboard is set and read without any serial or focus.
class vClipboardOwner : public QObject
{
    Q_OBJECT

public:
    // The owner of this session; null where Qt's clipboard serves (Windows,
    // X11).
    static vClipboardOwner* instance();

    // Offers content on the clipboard, taking it over. Returns the number
    // that settled() reports it by.
    virtual int setContent(QMimeData* content) = 0;
    // The content last offered while it may still be on the clipboard; null
    // once the compositor refused it or something else replaced it.
    virtual const QMimeData* content() const = 0;
    // What another program put on the clipboard, read without the keyboard
    // focus that Qt's clipboard needs; null where only Qt's can read it.
    virtual const QMimeData* othersContent() = 0;

signals:
    // The compositor took the content numbered so onto the clipboard, or
    // refused it.
    void settled(int number, bool taken);

protected:
    using QObject::QObject;
};
