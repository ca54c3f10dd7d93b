#pragma once

#include <QByteArray>
#include <QString>

// Properties of X windows, set and read by another client than the program:
// this one has a connection of its own.
class XWindowProperty
{
public:
    // Sets the property to the text's UTF-16 units, in the 16-bit format.
    static bool setUtf16(quint32 window, const QByteArray& name, const QString& text);
    static bool exists(quint32 window, const QByteArray& name);
    static void remove(quint32 window, const QByteArray& name);
};
