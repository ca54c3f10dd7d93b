#pragma once

#include <QCoreApplication>
#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class QFile;

// A request body read out piece by piece while it is sent: bytes held in
// memory, and open files read from disk as they are needed, never whole.
// A file must still have the size it was added with when it is read; a
// file that ended early or grew makes the read fail instead of sending a
// short or padded body.
class vUploadBody
{
    Q_DECLARE_TR_FUNCTIONS(vUploadBody)

public:
    void append(const QByteArray& bytes);
    void append(const QSharedPointer<QFile>& file, qint64 size, const QString& name);

    qint64 size() const;

    // Starts over from the first byte.
    void rewind();
    // Copies up to max bytes into to; 0 at the end, -1 on failure, with
    // errorText() saying why.
    qint64 read(char* to, qint64 max);
    QString errorText() const;

    // The failure texts of a file read for an upload.
    static QString unreadableText(const QString& name, const QString& reason);
    static QString changedText(const QString& name);

private:
    struct Piece
    {
        QByteArray bytes;
        QSharedPointer<QFile> file;
        qint64 size = 0;
        QString name;
    };

    qint64 readFile(const Piece& piece, char* to, qint64 max);
    qint64 fail(const QString& text);

    QVector<Piece> pieces;
    int index = 0;      // the piece being read
    qint64 offset = 0;  // how much of it has been read
    QString error;
};
