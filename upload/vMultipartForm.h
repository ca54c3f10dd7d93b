#pragma once

#include "vUploadBody.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

class QFile;

// A multipart/form-data body. Contents held in memory stay implicitly
// shared; a file's content stays on disk and is read in pieces, once to
// choose the boundary and once more while it is sent.
class vMultipartForm
{
public:
    static const QByteArray defaultBoundary;

    void addField(const QByteArray& name, const QString& value);
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                 const QByteArray& content);
    // The file must be open for reading; its size now is the size sent.
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                 const QSharedPointer<QFile>& file);

    // Picks the default boundary unless a part's content contains its
    // delimiter, in which case a fresh random one that none of them
    // contains. False, with an "E:" text in error, when a file cannot be
    // read through or no longer has its size.
    bool chooseBoundary(QString* error);
    QByteArray boundary() const;
    QByteArray contentType() const;
    // The body with the chosen boundary.
    vUploadBody body() const;

    // Quoted-string form of a file name as browsers send it.
    static QByteArray quotedFileName(const QString& fileName);

private:
    struct Part
    {
        QByteArray headers;
        QByteArray content;
        QSharedPointer<QFile> file;
        qint64 fileSize = 0;
        QString fileName;
    };

    enum Search { Absent, Present, Unreadable };
    Search search(const Part& part, const QByteArray& delimiter, QString* error) const;
    Search searchFile(const Part& part, const QByteArray& delimiter, QString* error) const;

    QList<Part> parts;
    QByteArray chosenBoundary;
};
