#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vTestData.h"
#include "vSettings.h"
#include "vXClipboard.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

namespace {

void putBigEndian(QByteArray& bytes, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xff);
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    putBigEndian(chunk, quint32(data.size()));
    chunk += type + data;
    putBigEndian(chunk, crc32(type + data));
    return chunk;
}

// A valid PNG of the given size in its header, with almost no pixel data:
// decoding it would still need width x height x 4 bytes.
QByteArray pngAnnouncing(quint32 width, quint32 height)
{
    QByteArray header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
           + pngChunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4)) + pngChunk("IEND", QByteArray());
}

} // namespace

// Uploads of whatever the real X clipboard holds, put there by another client.
class ClipboardTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void imageIsEncodedByKind_data();
    void imageIsEncodedByKind();
    void copiedFilesUploadTheFirstAsItself();
    void clipboardWithoutPictureSaysSo_data();
    void clipboardWithoutPictureSaysSo();
    void oversizedPictureIsRefusedBeforeDecoding_data();
    void oversizedPictureIsRefusedBeforeDecoding();
    void busyWindowDropsTheCall();
    void pictureTooLargeToEncodeSaysSo();

private:
    void waitUntilIdle();

};

void ClipboardTest::initTestCase()
{
    QVERIFY(openAndShowWindow());
}

void ClipboardTest::init()
{
    server.setBehaviour(RawHttpServer::Answer);
    server.setReply(200, "stored.png");
    balloons->clear();
}

void ClipboardTest::waitUntilIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 15000);
}

void ClipboardTest::imageIsEncodedByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("imageFormat");
    QTest::addColumn<bool>("autoConvert");

    QTest::newRow("jpeg") << int(Jpeg) << ".jpg" << QByteArray("image/jpeg") << QByteArray("jpeg") << false;
    QTest::newRow("png") << int(Png) << ".png" << QByteArray("image/png") << QByteArray("png") << false;
    QTest::newRow("png, auto-convert") << int(PngAutoConvert) << ".png" << QByteArray("image/png")
                                       << QByteArray("png") << true;
}

void ClipboardTest::imageIsEncodedByKind()
{
    QFETCH(int, kind);
    QFETCH(QString, extension);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, imageFormat);
    QFETCH(bool, autoConvert);
    XClipboard::setData("image/png", samplePicture());
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    const int before = server.requests().size();
    const qint64 start = QDateTime::currentSecsSinceEpoch();

    window->uploadClipboard(kind, QString());
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();

    const ImagePart part = imagePartOf(server.requests().last().body);
    QVERIFY2(part.fileName.endsWith(extension), qPrintable(part.fileName));
    const qint64 stamp = part.fileName.chopped(extension.size()).toLongLong();
    QVERIFY(stamp >= start && stamp <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(part.contentType, contentType);
    QCOMPARE(part.autoConvert, autoConvert);
    const QImage sent = QImage::fromData(part.data, imageFormat.constData());
    QCOMPARE(sent.size(), QImage::fromData(samplePicture()).size());
}

void ClipboardTest::copiedFilesUploadTheFirstAsItself()
{
    QTemporaryDir dir;
    QStringList uris;
    for (const QString& name : {"first photo.JPG", "second.png", "third.gif"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        uris.append(QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded));
    }
    XClipboard::setData("text/uri-list", uris.join("\r\n").toUtf8() + "\r\n");
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasUrls());
    const int before = server.requests().size();

    window->uploadClipboard(Png, QString());
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    QTest::qWait(300);

    QCOMPARE(server.requests().size(), before + 1);
    const ImagePart part = imagePartOf(server.requests().last().body);
    QCOMPARE(part.fileName, QString("first photo.JPG"));
    QCOMPARE(part.contentType, QByteArray("image/jpeg"));
    QCOMPARE(part.data, QByteArray("first photo.JPG"));
}

void ClipboardTest::clipboardWithoutPictureSaysSo_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text only") << "UTF8_STRING" << QByteArray("just words");
    QTest::newRow("web address") << "text/uri-list" << QByteArray("https://example.org/a.png\r\n");
    QTest::newRow("PNG that is none") << "image/png" << QByteArray("\x89PNG\r\n\x1a\nbroken");
}

void ClipboardTest::clipboardWithoutPictureSaysSo()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    XClipboard::setData(target, content);
    QTRY_VERIFY(!QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
    const int before = server.requests().size();

    window->uploadClipboard(Jpeg, QString());
    window->uploadClipboard(3, QString());

    QTRY_COMPARE(balloons->balloons(), QStringList{"Error | The clipboard holds no picture"});
    QVERIFY(!window->getDropArea()->isBusy());
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before);
}

void ClipboardTest::oversizedPictureIsRefusedBeforeDecoding_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("size");

    QTest::newRow("one row over") << "image/png" << pngAnnouncing(16384, 16385) << "16384 x 16385";
    QTest::newRow("far over") << "image/png" << pngAnnouncing(100000, 100000) << "100000 x 100000";
}

void ClipboardTest::oversizedPictureIsRefusedBeforeDecoding()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, header);
    QFETCH(QString, size);
    XClipboard::setData(target, header);
    QTRY_COMPARE(QGuiApplication::clipboard()->mimeData()->data(target), header);
    const int before = server.requests().size();

    window->uploadClipboard(Png, QString());

    QCOMPARE(balloons->balloons(), QStringList{"Error | The clipboard picture is too large: " + size + " pixels"});
    QVERIFY(!window->getDropArea()->isBusy());
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before);
}

void ClipboardTest::busyWindowDropsTheCall()
{
    XClipboard::setData("image/png", samplePicture());
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    server.setBehaviour(RawHttpServer::NeverAnswer);
    const int before = server.requests().size();

    window->uploadClipboard(Png, QString());
    QVERIFY(server.waitForRequests(before + 1));
    QVERIFY(window->getDropArea()->isBusy());
    window->uploadClipboard(Jpeg, QString());
    server.answerHeld();
    waitUntilIdle();
    QTest::qWait(300);

    QCOMPARE(server.requests().size(), before + 1);
    QCOMPARE(imagePartOf(server.requests().last().body).contentType, QByteArray("image/png"));
}

void ClipboardTest::pictureTooLargeToEncodeSaysSo()
{
    // Wider than any JPEG file can be.
    QImage wide(70000, 2, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QGuiApplication::clipboard()->setImage(wide);
    const int before = server.requests().size();

    window->uploadClipboard(Jpeg, QString());

    QTRY_COMPARE(balloons->balloons(), QStringList{"Error | The picture is too large to send"});
    QVERIFY(!window->getDropArea()->isBusy());
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before);
}

QTEST_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
