#pragma once

#include <QByteArray>
#include <QString>

// What came of one upload, whatever its destination.
struct vUploadOutcome
{
    // An "E:" text when the upload failed; empty otherwise.
    QString error;
    // The user cancelled (a folder or a question): nothing to show.
    bool cancelled = false;
    // What goes onto the clipboard: a link, or a saved file's path.
    QString link;
    // The image's stored name on the image server, or the saved file's path.
    QString reply;
    bool saved = false;
    // Empty unless a custom uploader gives them.
    QString thumbnailLink;
    QString deletionLink;
    // What was sent, for a preview where the destination has none: the
    // file's path, else the encoded picture.
    QString sentFile;
    QByteArray sentData;

    bool succeeded() const { return error.isEmpty() && !cancelled; }

    static vUploadOutcome failure(const QString& text)
    {
        vUploadOutcome outcome;
        outcome.error = text.isEmpty() ? QString("E:0") : text;
        return outcome;
    }
};
