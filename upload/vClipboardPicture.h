#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QString>

class QMimeData;

// The picture on the clipboard, decoded only after its header has been
// read: one that announces more than maxPixels pixels is refused before it
// can take gigabytes of memory.
class vClipboardPicture
{
    Q_DECLARE_TR_FUNCTIONS(vClipboardPicture)

public:
    static const qint64 maxPixels = qint64(16384) * 16384;

    // A null image when there is no usable picture; problem then holds a
    // message for the user when the picture was refused.
    static QImage read(const QMimeData* mime, QString* problem);
    // The message refusing an encoded picture whose header announces too
    // many pixels; empty when it does not.
    static QString sizeProblem(const QByteArray& encoded);
};
