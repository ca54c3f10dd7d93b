/*
 * Keeps a request body as a list of pieces, either bytes in memory or open files with their
 * announced sizes, and read() walks them with index and offset as its cursor. size() sums the
 * announced sizes, which is the length the request announces. A file failure is stored in error,
 * and every later read() returns -1 until rewind() clears it.
 */
#include "vUploadBody.h"

#include <QFile>

void vUploadBody::append(const QByteArray& bytes)
{
    Piece piece;
    piece.bytes = bytes;
    piece.size = bytes.size();
    pieces.append(piece);
}

void vUploadBody::append(const QSharedPointer<QFile>& file, qint64 size, const QString& name)
{
    Piece piece;
    piece.file = file;
    piece.size = size;
    piece.name = name;
    pieces.append(piece);
}

qint64 vUploadBody::size() const
{
    qint64 total = 0;
    for (const Piece& piece : pieces)
        total += piece.size;
    return total;
}

void vUploadBody::rewind()
{
    index = 0;
    offset = 0;
    error.clear();
}

QString vUploadBody::errorText() const
{
    return error;
}

qint64 vUploadBody::read(char* to, qint64 max)
{
    if (!error.isEmpty())
        return -1;
    qint64 copied = 0;
    while (copied < max && index < pieces.size()) {
        const Piece& piece = pieces.at(index);
        // Never reads past the current piece: with max 64 and a 100-byte piece at offset 64,
        // wanted is 36.
        const qint64 wanted = qMin(max - copied, piece.size - offset);
        qint64 got = wanted;
        if (piece.file) {
            got = readFile(piece, to + copied, wanted);
            if (got < 0)
                return -1;
        } else {
            memcpy(to + copied, piece.bytes.constData() + offset, size_t(wanted));
        }
        copied += got;
        offset += got;
        // A finished piece, including one of size zero, moves the cursor to the start of the next
        // piece.
        if (offset == piece.size) {
            ++index;
            offset = 0;
        }
    }
    return copied;
}

qint64 vUploadBody::readFile(const Piece& piece, char* to, qint64 max)
{
    QFile& file = *piece.file;
    // Each file piece starts from its first byte, so a file that was already read through, or one
    // read again after rewind(), is sent whole.
    if (offset == 0 && !file.seek(0))
        return fail(unreadableText(piece.name, file.errorString()));
    const qint64 got = file.read(to, max);
    if (got < 0)
        return fail(unreadableText(piece.name, file.errorString()));
    // The last bytes are handed over only while the file still has the size
    // the request announced; a file that shrank ends early.
    if (got < max || (offset + got == piece.size && file.size() != piece.size))
        return fail(changedText(piece.name));
    return got;
}

QString vUploadBody::unreadableText(const QString& name, const QString& reason)
{
    return "E:" + tr("Cannot read %1: %2").arg(name, reason);
}

QString vUploadBody::changedText(const QString& name)
{
    return "E:" + tr("%1 changed while it was being sent").arg(name);
}

qint64 vUploadBody::fail(const QString& text)
{
    error = text;
    return -1;
}
