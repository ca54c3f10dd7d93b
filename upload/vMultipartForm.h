#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A multipart/form-data body. Parts keep their content implicitly shared and
// the body can be had in pieces, so a large file is never copied.
class vMultipartForm
{
public:
    static const QByteArray defaultBoundary;

    void addField(const QByteArray& name, const QString& value);
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                 const QByteArray& content);

    // The default boundary unless a part's content contains its delimiter,
    // in which case a fresh random one that none of them contains.
    QByteArray boundary() const;
    // The body as consecutive pieces; the contents are shared, not copied.
    QList<QByteArray> pieces() const;
    QByteArray contentType() const;

    // Quoted-string form of a file name as browsers send it.
    static QByteArray quotedFileName(const QString& fileName);

private:
    struct Part
    {
        QByteArray headers;
        QByteArray content;
    };

    bool isUsable(const QByteArray& candidate) const;
    QByteArray chooseBoundary() const;

    QList<Part> parts;
    mutable QByteArray chosenBoundary;
};
