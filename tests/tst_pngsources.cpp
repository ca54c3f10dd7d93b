#include "dropArea.h"
#include "vPngCheck.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTrayIcon.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Text over noise, with a band of translucent pixels when asked for.
QImage testPicture(const QSize& size, bool translucent)
{
    QImage image(size, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate() | 0xff000000u;
    }
    QPainter painter(&image);
    painter.setFont(QFont("DejaVu Sans", 20));
    painter.drawText(image.rect(), Qt::AlignCenter, "every picture leaves as a PNG");
    if (translucent) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, size.width(), size.height() / 4, QColor(10, 200, 30, 77));
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray imagePartOf(const QByteArray& body)
{
    const QByteArray marker = "Content-Type: image/png\r\n\r\n";
    const int start = body.indexOf(marker);
    if (start < 0)
        return QByteArray();
    const int data = start + marker.size();
    return body.mid(data, body.lastIndexOf("\r\n------------") - data);
}

} // namespace

// A picture from every place of the program that makes a PNG reaches the
// server (or the saved file) as a PNG that other decoders read back exactly.
class PngSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everyPlaceUploadsAnExactPng_data();
    void everyPlaceUploadsAnExactPng();

private:
    RawHttpServer server;
    QTemporaryDir saved;
    vSender* window = nullptr;
    QLabel* screen = nullptr;
};

void PngSourcesTest::initTestCase()
{
    QVERIFY(server.listen());
    vSettings::instance()->setValue("serverAddress", server.address());
    vSettings::instance()->setValue("s2fSaveType", 1);
    vSettings::instance()->setValue("s2fDirectoryPath", saved.path());
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // A known picture over the whole screen, for the screenshot.
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    screen = new QLabel;
    screen->setWindowFlags(Qt::FramelessWindowHint);
    screen->setPixmap(QPixmap::fromImage(testPicture(geometry.size(), false)));
    screen->setGeometry(geometry);
}

void PngSourcesTest::init()
{
    vSettings::instance()->setValue("s2fEnabled", false);
    screen->hide();
    window->show();
    QVERIFY(Xdo::focus(window));
}

void PngSourcesTest::cleanupTestCase()
{
    delete screen;
    delete window;
}

void PngSourcesTest::everyPlaceUploadsAnExactPng_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("saveToFile");

    QTest::newRow("Alt+A: the screen") << "alt+a" << false;
    QTest::newRow("Alt+N: the clipboard") << "alt+n" << false;
    QTest::newRow("key N in the window") << "n" << false;
    QTest::newRow("tray menu: Send as PNG") << "tray" << false;
    QTest::newRow("save to file") << "alt+n" << true;
}

void PngSourcesTest::everyPlaceUploadsAnExactPng()
{
    QFETCH(QString, place);
    QFETCH(bool, saveToFile);
    vSettings::instance()->setValue("s2fEnabled", saveToFile);
    QImage expected;
    if (place == "alt+a") {
        window->hide();
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
                     screen->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32));
        expected = screen->pixmap(Qt::ReturnByValue).toImage();
    } else {
        // Another program's picture, with transparency, on the real clipboard.
        expected = testPicture(QSize(301, 203), true);
        XClipboard::setData("image/png", pngOf(expected));
        QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    }
    const int requestsBefore = server.requests().size();
    const QStringList filesBefore = QDir(saved.path()).entryList(QDir::Files);

    if (place == "tray")
        window->getTrayIcon()->contextMenu()->actions().at(1)->trigger();
    else
        QVERIFY(Xdo::key(place));

    QByteArray png;
    if (saveToFile) {
        QTRY_COMPARE(QDir(saved.path()).entryList(QDir::Files).size(), filesBefore.size() + 1);
        const QString name = QDir(saved.path()).entryList({"*.png"}, QDir::Files, QDir::Time).first();
        QFile file(saved.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        png = file.readAll();
    } else {
        QVERIFY(server.waitForRequests(requestsBefore + 1, 20000));
        png = imagePartOf(server.requests().last().body);
    }
    QTRY_VERIFY(!window->getDropArea()->isBusy());

    const QString mismatch = PngCheck::mismatch(png, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(PngCheck::header(png).colourType, expected.hasAlphaChannel() ? 6 : 2);
}

QTEST_MAIN(PngSourcesTest)
#include "tst_pngsources.moc"
