#include "dropArea.h"
#include "vPngCheck.h"
#include "vPngEncoder.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vTrayIcon.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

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

bool hasTranslucentPixel(const QImage& image)
{
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        for (int x = 0; x < straight.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

} // namespace

// A picture from every place of the program that makes a PNG reaches the
// server (or the saved file) as a PNG that other decoders read back exactly;
// a picture the program copies reaches other programs as the same PNG.
class PngSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everyPlaceUploadsAnExactPng_data();
    void everyPlaceUploadsAnExactPng();
    void copiesReachOtherProgramsAsTheSamePng_data();
    void copiesReachOtherProgramsAsTheSamePng();

private:
    // Puts another program's picture on the clipboard, shows the known screen
    // and opens an editor window, as a test row asks.
    void preparePlace(const QImage& copied, bool showScreen, const QString& editorKey, const QString& editorName);

    RawHttpServer server;
    QTemporaryDir saved;
    vSender* window = nullptr;
    QLabel* screen = nullptr;
    // The last picture the program itself put on the clipboard.
    QImage programPicture;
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

    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::dataChanged, this, [this, clipboard] {
        if (clipboard->ownsClipboard() && clipboard->mimeData()->hasImage())
            programPicture = clipboard->image();
    });
}

void PngSourcesTest::init()
{
    vSettings::instance()->setValue("s2fEnabled", false);
    programPicture = QImage();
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
    QTest::addColumn<QString>("editorKey");  // opens an editor window first
    QTest::addColumn<QString>("editorName"); // that window's object name
    QTest::addColumn<QString>("key");        // or "tray" for the tray menu entry
    QTest::addColumn<bool>("saveToFile");
    QTest::addColumn<int>("copiedFormat"); // of the picture another program copies
    QTest::addColumn<int>("bitDepth");

    const int argb = QImage::Format_ARGB32;
    QTest::newRow("Alt+A: the screen") << "" << "" << "alt+a" << false << argb << 8;
    QTest::newRow("Alt+N: the clipboard") << "" << "" << "alt+n" << false << argb << 8;
    QTest::newRow("key N in the window") << "" << "" << "n" << false << argb << 8;
    QTest::newRow("tray menu: Send as PNG") << "" << "" << "tray" << false << argb << 8;
    QTest::newRow("highlighter: N") << "alt+e" << "vHighlighterClass" << "n" << false << argb << 8;
    QTest::newRow("filter window: A") << "ctrl+shift+f" << "vFilterClass" << "a" << false << argb << 8;
    QTest::newRow("save to file") << "" << "" << "alt+n" << true << argb << 8;
    QTest::newRow("Alt+N: an indexed picture") << "" << "" << "alt+n" << false << int(QImage::Format_Indexed8) << 8;
    QTest::newRow("Alt+N: a 16-bit picture") << "" << "" << "alt+n" << false << int(QImage::Format_RGBA64) << 16;
}

void PngSourcesTest::everyPlaceUploadsAnExactPng()
{
    QFETCH(QString, editorKey);
    QFETCH(QString, editorName);
    QFETCH(QString, key);
    QFETCH(bool, saveToFile);
    QFETCH(int, copiedFormat);
    QFETCH(int, bitDepth);
    vSettings::instance()->setValue("s2fEnabled", saveToFile);
    const QImage copied = testPicture(QSize(301, 203), true).convertToFormat(QImage::Format(copiedFormat));
    preparePlace(copied, key == "alt+a", editorKey, editorName);
    if (QTest::currentTestFailed())
        return;
    const int requestsBefore = server.requests().size();
    const QStringList filesBefore = QDir(saved.path()).entryList(QDir::Files);

    if (key == "tray")
        window->getTrayIcon()->contextMenu()->actions().at(1)->trigger();
    else
        QVERIFY(Xdo::key(key));

    QByteArray png;
    if (saveToFile) {
        QTRY_COMPARE(QDir(saved.path()).entryList(QDir::Files).size(), filesBefore.size() + 1);
        const QString name = QDir(saved.path()).entryList({"*.png"}, QDir::Files, QDir::Time).first();
        QFile file(saved.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        png = file.readAll();
    } else {
        QVERIFY(server.waitForRequests(requestsBefore + 1, 20000));
        const ImagePart part = imagePartOf(server.requests().last().body);
        QCOMPARE(part.contentType, QByteArray("image/png"));
        png = part.data;
    }
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    if (!editorName.isEmpty())
        QTRY_VERIFY(!visibleWindow(editorName));

    // What the program made (a screenshot, an edited picture) or else what
    // the other program copied.
    const QImage expected = programPicture.isNull() ? copied : programPicture;
    const QString mismatch = PngCheck::mismatch(png, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(PngCheck::header(png).colourType, hasTranslucentPixel(expected) ? 6 : 2);
    QCOMPARE(PngCheck::header(png).bitDepth, bitDepth);
    if (key == "alt+a")
        QCOMPARE(expected.convertToFormat(QImage::Format_RGB32),
                 screen->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32));
}

void PngSourcesTest::copiesReachOtherProgramsAsTheSamePng_data()
{
    QTest::addColumn<QString>("editorKey");
    QTest::addColumn<QString>("editorName");
    QTest::addColumn<QString>("key");

    QTest::newRow("Alt+S: the screen") << "" << "" << "alt+s";
    QTest::newRow("highlighter: C") << "alt+e" << "vHighlighterClass" << "c";
}

void PngSourcesTest::copiesReachOtherProgramsAsTheSamePng()
{
    QFETCH(QString, editorKey);
    QFETCH(QString, editorName);
    QFETCH(QString, key);
    preparePlace(testPicture(QSize(301, 203), true), key == "alt+s", editorKey, editorName);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(Xdo::key(key));
    QTRY_VERIFY(!programPicture.isNull());

    // Pasted in another program: the file our encoder makes of the picture.
    // This process serves the clipboard, so it must keep handling events.
    QProcess paste;
    paste.start("xclip", {"-selection", "clipboard", "-o", "-t", "image/png"});
    QTRY_COMPARE_WITH_TIMEOUT(paste.state(), QProcess::NotRunning, 20000);
    QCOMPARE(paste.readAllStandardOutput(), vPngEncoder::encode(programPicture));
}

void PngSourcesTest::preparePlace(const QImage& copied, bool showScreen, const QString& editorKey,
                                  const QString& editorName)
{
    // Another program's picture, with transparency, on the real clipboard,
    // and a known picture on the screen.
    XClipboard::setData("image/png", pngOf(copied));
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    if (showScreen) {
        window->hide();
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        // Exposed is not yet drawn: the screenshot must find the picture on
        // the X server. A corner is enough, and keeps clear of the balloon
        // an earlier upload may still show.
        const QRect corner(0, 0, 200, 200);
        const QImage shown = screen->pixmap(Qt::ReturnByValue).toImage().copy(corner).convertToFormat(
            QImage::Format_RGB32);
        QTRY_COMPARE(QGuiApplication::primaryScreen()
                         ->grabWindow(0, corner.x(), corner.y(), corner.width(), corner.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32),
                     shown);
    }
    if (!editorKey.isEmpty()) {
        QVERIFY(Xdo::key(editorKey));
        QTRY_VERIFY(visibleWindow(editorName));
        QVERIFY(Xdo::focus(visibleWindow(editorName)));
    }
}

QTEST_MAIN(PngSourcesTest)
#include "tst_pngsources.moc"
