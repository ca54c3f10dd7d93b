#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The real X clipboard, read and written through xclip as another client.
class XClipboard
{
public:
    static QStringList targets();
    static QByteArray data(const QString& target);
    static QString text();

    static void setData(const QString& target, const QByteArray& bytes);
    static void setText(const QString& text);
};
