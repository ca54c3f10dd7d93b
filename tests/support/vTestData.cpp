/*
 * Helpers that tests share, each standing alone: reading and writing files, running a short-lived
 * tool, encoding a PNG, pulling the picture part out of a captured multipart upload, fetching a
 * URL through the program's own network manager, and finding visible top-level widgets.
 */
#include "vTestData.h"

#include "vNetworkAccessManager.h"

#include <QBuffer>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

namespace vTestData {

QByteArray samplePicture()
{
    QFile sample(QString(VSENDER_SOURCE_DIR) + "/resources/sample.png");
    sample.open(QIODevice::ReadOnly);
    return sample.readAll();
}

QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ImagePart imagePartOf(const QByteArray& body)
{
    // Latin-1 maps each byte to exactly one character, so the match offsets below are also byte
    // offsets into body.
    const QRegularExpressionMatch match =
        QRegularExpression("filename=\"([^\"]*)\"\r\nContent-Type: ([^\r]*)\r\n\r\n").match(QString::fromLatin1(body));
    ImagePart part;
    // toLatin1 gives back the raw bytes of the name, which are then read as UTF-8.
    part.fileName = QString::fromUtf8(match.captured(1).toLatin1());
    part.contentType = match.captured(2).toLatin1();
    const int start = match.capturedEnd(0);
    // The data ends at the CRLF before the last boundary line, so neither the boundary nor its
    // line break is included.
    part.data = body.mid(start, body.lastIndexOf("\r\n------------") - start);
    // True only when the autoConvert field is present with an empty value.
    part.autoConvert = body.contains("name=\"autoConvert\"\r\n\r\n\r\n");
    return part;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QByteArray fetch(const QString& url)
{
    vNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local event loop until the reply finishes; there is no timeout.
    loop.exec();
    // deleteLater acts only once control returns to an event loop, so reading the reply on the
    // next line is still valid.
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

QWidget* visibleWindow(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QString statusOf(const QLabel* label)
{
    return label->text();
}

} // namespace vTestData
