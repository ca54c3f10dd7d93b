#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;
class QLabel;
class QProcess;
class QWidget;

// Small things many tests need: the sample picture, files, fetching a link,
// and what a status label shows.
namespace vTestData {

// The picture part of an upload's multipart body.
struct ImagePart
{
    QString fileName;
    QByteArray contentType;
    QByteArray data;
    bool autoConvert = false;
};

QByteArray samplePicture();
// The picture as a PNG file made by Qt's own writer.
QByteArray pngOf(const QImage& image);
ImagePart imagePartOf(const QByteArray& body);
QString writeFile(const QString& path, const QByteArray& bytes);
// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// What a short-lived tool prints on its standard output (within 10 s).
QString outputOf(const QString& program, const QStringList& arguments);
// Asks a process to end, and kills it when it has not within 5 s.
void stopProcess(QProcess& process);
// The body behind a link, empty when it could not be fetched.
QByteArray fetch(const QString& url);
// The visible top-level window with that object name, else null.
QWidget* visibleWindow(const QString& objectName);
// The status text of the drop area as plain text, line breaks as "\n".
QString statusOf(const QLabel* label);

} // namespace vTestData
