/*
 * Builds a multipart/form-data body from fields and files, each file part either held in memory or
 * read from a QFile. An add only collects the part and clears the chosen boundary, so
 * chooseBoundary() must run after the last add and before contentType() or body() are used. It
 * tries boundaries until the delimiter occurs in no part, scanning files in overlapping pieces.
 * body() then writes each part's delimiter, headers and content, and a closing delimiter, into a
 * vUploadBody; a file goes in as the file and the size recorded when it was added.
 */
#include "vMultipartForm.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QRandomGenerator>

namespace {

// Files are searched in pieces of this size, each overlapping the one
// before by less than a delimiter, so no occurrence falls between two.
const qint64 scanPieceSize = 1 << 20;

QByteArray randomBoundary()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray candidate = "----------";
    // Ten dashes and 22 of the 62 alphanumerics make 32 characters, the same length as the
    // default.
    for (int i = 0; i < 22; ++i)
        candidate += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return candidate;
}

} // namespace

const QByteArray vMultipartForm::defaultBoundary = "----------TSrVsleyvjLUMocQf0NMuB";

void vMultipartForm::addField(const QByteArray& name, const QString& value)
{
    Part part;
    part.headers = "Content-Disposition: form-data; name=\"" + name + "\"";
    part.content = value.toUtf8();
    parts.append(part);
    // Any new part may contain the boundary chosen earlier, so it has to be chosen again.
    chosenBoundary.clear();
}

void vMultipartForm::addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                             const QByteArray& content)
{
    Part part;
    part.headers = "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + quotedFileName(fileName)
                   + "\"\r\nContent-Type: " + contentType;
    part.content = content;
    parts.append(part);
    chosenBoundary.clear();
}

void vMultipartForm::addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                             const QSharedPointer<QFile>& file)
{
    addFile(name, fileName, contentType, QByteArray());
    parts.last().file = file;
    // The size is recorded now so that the scan can tell whether the file has changed since it was
    // added.
    parts.last().fileSize = file->size();
    parts.last().fileName = fileName;
}

QByteArray vMultipartForm::quotedFileName(const QString& fileName)
{
    QByteArray quoted = fileName.toUtf8();
    // The name cannot close the quoted value or end the header line: a"b becomes a%22b.
    quoted.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return quoted;
}

vMultipartForm::Search vMultipartForm::search(const Part& part, const QByteArray& delimiter, QString* error) const
{
    if (part.file)
        return searchFile(part, delimiter, error);
    return QByteArrayMatcher(delimiter).indexIn(part.content) >= 0 ? Present : Absent;
}

vMultipartForm::Search vMultipartForm::searchFile(const Part& part, const QByteArray& delimiter,
                                                  QString* error) const
{
    QFile& file = *part.file;
    const QByteArrayMatcher matcher(delimiter);
    // A 32-character boundary makes a 34-byte delimiter, so 33 bytes carry over from one read to
    // the next. A delimiter split across two reads is therefore whole in the window.
    const int overlap = delimiter.size() - 1;
    QByteArray window(int(scanPieceSize + overlap), Qt::Uninitialized);
    int kept = 0;
    qint64 total = 0;
    // The file is searched from its start, whatever reads came before.
    if (!file.seek(0)) {
        *error = vUploadBody::unreadableText(part.fileName, file.errorString());
        return Unreadable;
    }
    for (;;) {
        const qint64 got = file.read(window.data() + kept, scanPieceSize);
        if (got < 0) {
            *error = vUploadBody::unreadableText(part.fileName, file.errorString());
            return Unreadable;
        }
        if (got == 0)
            break;
        total += got;
        const int filled = kept + int(got);
        if (matcher.indexIn(window.constData(), filled) >= 0)
            return Present;
        kept = qMin(overlap, filled);
        memmove(window.data(), window.constData() + filled - kept, size_t(kept));
    }
    // A length that differs from the recorded size means the file changed after it was added, and
    // the body written from it would not match what was searched.
    if (total != part.fileSize || file.size() != part.fileSize) {
        *error = vUploadBody::changedText(part.fileName);
        return Unreadable;
    }
    return Absent;
}

bool vMultipartForm::chooseBoundary(QString* error)
{
    // The default boundary is tried first; random candidates follow only while some part holds the
    // delimiter. The loop ends only on an absent delimiter or an unreadable file.
    for (QByteArray candidate = defaultBoundary;; candidate = randomBoundary()) {
        Search found = Absent;
        for (const Part& part : qAsConst(parts)) {
            found = search(part, "--" + candidate, error);
            if (found != Absent)
                break;
        }
        if (found == Unreadable)
            return false;
        if (found == Absent) {
            chosenBoundary = candidate;
            return true;
        }
    }
}

QByteArray vMultipartForm::boundary() const
{
    return chosenBoundary;
}

QByteArray vMultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + boundary();
}

vUploadBody vMultipartForm::body() const
{
    const QByteArray delimiter = "--" + boundary();
    vUploadBody body;
    // The first delimiter has no leading CRLF. Each later one begins with the CRLF that ends the
    // previous part's content.
    QByteArray between = delimiter;
    for (const Part& part : parts) {
        body.append(between + "\r\n" + part.headers + "\r\n\r\n");
        if (part.file)
            body.append(part.file, part.fileSize, part.fileName);
        else
            body.append(part.content);
        between = "\r\n" + delimiter;
    }
    // The closing delimiter ends in "--".
    body.append(between + "--\r\n");
    return body;
}
