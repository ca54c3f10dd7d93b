/*
 * Drives a highlighter window opened over one shared vSender main window, using X mouse and key
 * input sent through Xdo and clipboard contents set through XClipboard. Each test checks some mix
 * of the drawn image, the clipboard, the recorded balloons and the uploads that reach a local
 * recording server. initTestCase starts the server, points the serverAddress setting at it and
 * shows the vSender once for the whole run. init clears recorded balloons and puts a white 600x500
 * PNG on the clipboard, so a highlighter opened by open normally starts from that blank picture.
 * cleanup resets screen_src to 0, closes any highlighter left open and waits until it is destroyed
 * and the drop area is idle, so no window or upload carries over into the next test.
 */
#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vHighlighter.h"
#include "vModalAnswer.h"
#include "vPainter.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

namespace {

// Where pictureSources expects the highlighter's picture to come from. NoPicture means no
// highlighter window should remain. The value is stored in the data table as an int.
enum Source { FromClipboard, FromFile, FromScreen, NoPicture };

// Builds a checkerboard of 10x10 squares: a pixel takes first when x/10 + y/10 is odd and second
// otherwise, so (0,0) gets second and (10,0) gets first. It gives picture content that cannot be
// mistaken for the white default or a screenshot.
QImage stripes(const QSize& size, const QColor& first, const QColor& second)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / 10 + y / 10) % 2 ? first : second).rgb());
    }
    return image;
}

// A solid white picture; drawn dots are detected against it as non-white pixels.
QImage white(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// True when red, green and blue each lie within tolerance of colour; alpha is ignored. It is used
// where blending or JPEG compression shifts the exact values.
bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Width of the dot at point along its row: pixels that differ from white.
int dotWidth(const QImage& image, const QPoint& point)
{
    int width = 0;
    // The scan is clamped to the image, so for point.x() 20 it covers x 0 to 59 instead of
    // starting at -20.
    for (int x = qMax(0, point.x() - 40); x < qMin(image.width(), point.x() + 40); ++x)
        width += image.pixel(x, point.y()) != qRgb(255, 255, 255) ? 1 : 0;
    return width;
}

// Returns the first visible top-level widget with this object name, or nullptr. Callers poll it
// because the window appears asynchronously.
QWidget* visibleWindow(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Produces an Xdo mousemove command to the screen position of point inside window, so clicks land
// at widget coordinates wherever the window sits.
QStringList moveTo(QWidget* window, const QPoint& point)
{
    const QPoint global = window->mapToGlobal(point);
    return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

} // namespace

// The highlighter, driven by real mouse and key input through the X server,
// uploading through a real main window to a recording server.
class HighlighterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pictureSources_data();
    void pictureSources();
    void keysHandTheDrawingOn_data();
    void keysHandTheDrawingOn();
    void rightStrokeThenZRemovesJustThatStroke();
    void dotLandsAtPointerPlusScrollOffset();
    void keysDuringAStrokeAreIgnored_data();
    void keysDuringAStrokeAreIgnored();
    void pensAreReadAtEveryPress();
    void settingsKeyOpensThePenColours();

private:
    bool open();
    vPainter* canvas() const;
    QImage drawing() const;
    bool click(const QPoint& point, int button = 1);
    void putOnClipboard(const QImage& image);

    // Recording HTTP server whose address becomes the serverAddress setting. Tests compare its
    // request count before and after an action.
    RawHttpServer server;
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
    // A QPointer turns null once the highlighter is deleted, so tests can wait on isNull to know
    // it is gone rather than just hidden.
    QPointer<vHighlighter> highlighter;
    // Holds files written by pictureSources_data. It must outlive the data rows that refer to its
    // paths.
    QTemporaryDir files;
};

void HighlighterTest::initTestCase()
{
    QVERIFY(server.listen());
    // Set before any upload can happen, so every upload in this run goes to the recording server.
    vSettings::instance()->setValue("serverAddress", server.address());
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    balloons = new BalloonRecorder;
}

void HighlighterTest::init()
{
    balloons->clear();
    putOnClipboard(white(QSize(600, 500)));
}

void HighlighterTest::cleanup()
{
    vSettings::instance()->setValue("screen_src", 0);
    if (highlighter)
        highlighter->close();
    // Waits for actual destruction, then for the drop area to finish any work, so the next test
    // starts with no highlighter and no pending upload.
    QTRY_VERIFY(highlighter.isNull());
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

void HighlighterTest::cleanupTestCase()
{
    delete balloons;
    delete window;
}

void HighlighterTest::putOnClipboard(const QImage& image)
{
    XClipboard::setData("image/png", pngOf(image));
    // Waits until another client owns the clipboard and it offers an image, so the highlighter
    // reads the new picture and not a stale one.
    QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard() && QGuiApplication::clipboard()->mimeData()->hasImage());
}

bool HighlighterTest::open()
{
    highlighter = new vHighlighter(window);
    // Fails unless the window is exposed and has keyboard focus, because the key tests send keys
    // through the X server to whichever window is focused.
    return highlighter && QTest::qWaitForWindowExposed(highlighter) && Xdo::focus(highlighter);
}

vPainter* HighlighterTest::canvas() const
{
    // Looks up the vPainter child named "image". Its image() holds only finished strokes, while
    // grab() also shows a stroke still being drawn.
    return highlighter->findChild<vPainter*>("image");
}

QImage HighlighterTest::drawing() const
{
    return canvas()->image().toImage();
}

bool HighlighterTest::click(const QPoint& point, int button)
{
    // button follows X numbering: 1 is left, 2 is middle and 3 is right.
    return Xdo::run(moveTo(highlighter, point) + QStringList{"click", QString::number(button)});
}

void HighlighterTest::pictureSources_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("screenSource");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("balloon");

    // Writes a 320x240 blue and cyan picture and a plain text file. The rows below refer to both
    // files as file URIs.
    const QString picture = writeFile(files.filePath("copied.png"), pngOf(stripes(QSize(320, 240), Qt::blue, Qt::cyan)));
    const QString text = writeFile(files.filePath("notes.txt"), "just words");
    // Each text/uri-list entry ends in CRLF.
    const auto uri = [](const QString& file) { return QUrl::fromLocalFile(file).toEncoded() + "\r\n"; };
    QTest::newRow("clipboard image") << "image/png" << pngOf(stripes(QSize(300, 200), Qt::red, Qt::green)) << 0
                                     << int(FromClipboard) << QString();
    QTest::newRow("copied picture file") << "text/uri-list" << uri(picture) << 0 << int(FromFile) << QString();
    // A copied file that is not a picture is expected to fall back to a screenshot and to raise
    // one balloon naming that file.
    QTest::newRow("copied file that is no picture") << "text/uri-list" << uri(text) << 0 << int(FromScreen)
                                                    << "Information | Not a picture: " + text;
    QTest::newRow("text only") << "UTF8_STRING" << QByteArray("words") << 0 << int(FromScreen) << QString();
    // With screen_src 2 a chooser dialog is expected. It is cancelled, so no picture and no
    // highlighter should remain.
    QTest::newRow("screen choice cancelled") << "UTF8_STRING" << QByteArray("words") << 2 << int(NoPicture)
                                             << QString();
}

void HighlighterTest::pictureSources()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(int, screenSource);
    QFETCH(int, source);
    QFETCH(QString, balloon);
    XClipboard::setData(target, content);
    // Text set as UTF8_STRING on X is reported by Qt as text/plain, so the format to wait for is
    // mapped.
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->formats().contains(target == "UTF8_STRING" ? "text/plain"
                                                                                                       : target));
    vSettings::instance()->setValue("screen_src", screenSource);

    // A backdrop of a known colour makes the screenshot recognisable.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setStyleSheet("background: #3366aa;");
    // The backdrop covers the whole primary screen, so every screenshot pixel away from other
    // windows has the known colour.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    // A screen choice is answered with Escape, as a user would.
    if (source == NoPicture) {
        // Set up before construction, because the test expects the choice to be settled by the
        // time the constructor returns.
        answerNextModal<QDialog>([](QDialog* chooser) {
            Xdo::focus(chooser);
            Xdo::key("Escape");
        });
    }
    highlighter = new vHighlighter(window);
    // Hidden right after construction: the screenshot is expected to have been taken by then.
    backdrop.hide();
    QCOMPARE(balloons->balloons(), balloon.isEmpty() ? QStringList() : QStringList{balloon});
    if (source == NoPicture) {
        // Never shown, and expected to delete itself afterwards.
        QVERIFY(!highlighter->isVisible());
        QTRY_VERIFY(highlighter.isNull());
        return;
    }
    QVERIFY(highlighter->isVisible());
    const QImage shown = drawing();
    switch (source) {
    case FromClipboard:
        // Converted to the shown format so that only pixels are compared, not the pixel format
        // that decoding happens to produce.
        QCOMPARE(shown, QImage::fromData(content).convertToFormat(shown.format()));
        break;
    case FromFile:
        QCOMPARE(shown, QImage(files.filePath("copied.png")).convertToFormat(shown.format()));
        break;
    default:
        // Screenshots are recognised by the screen size and by two corner pixels taking the
        // backdrop colour.
        QCOMPARE(shown.size(), QGuiApplication::primaryScreen()->size());
        QCOMPARE(QColor(shown.pixel(5, 5)), QColor("#3366aa"));
        QCOMPARE(QColor(shown.pixel(shown.width() - 5, shown.height() - 5)), QColor("#3366aa"));
    }
}

void HighlighterTest::keysHandTheDrawingOn_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("uploadType");
    QTest::addColumn<bool>("copied");
    // copied means the drawing should end up on the clipboard. B and N both upload and copy, C
    // only copies, and Escape does neither.
    QTest::newRow("B uploads a JPEG") << "b" << QByteArray("image/jpeg") << true;
    QTest::newRow("N uploads a PNG") << "n" << QByteArray("image/png") << true;
    QTest::newRow("C copies") << "c" << QByteArray() << true;
    QTest::newRow("Escape leaves") << "Escape" << QByteArray() << false;
}

void HighlighterTest::keysHandTheDrawingOn()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, uploadType);
    QFETCH(bool, copied);
    QVERIFY(open());
    const QPoint dot(100, 80);
    QVERIFY(click(dot));
    // With default settings a left click is expected to leave a red dot exactly at the click
    // point.
    QTRY_COMPARE(QColor(drawing().pixel(dot)), QColor(Qt::red));
    const QImage drawn = drawing();
    // Counted before the key is pressed, so exactly one new upload can be required.
    const int before = server.requests().size();

    QVERIFY(Xdo::key(key));
    // Each key in the table is expected to close and destroy the highlighter.
    QTRY_VERIFY(highlighter.isNull());

    if (!uploadType.isEmpty()) {
        QVERIFY(server.waitForRequests(before + 1));
        const ImagePart part = imagePartOf(server.requests().last().body);
        QCOMPARE(part.contentType, uploadType);
        const QImage sent = QImage::fromData(part.data);
        QCOMPARE(sent.size(), drawn.size());
        // JPEG blurs colours of a dot this small, but it stays red.
        const QRgb sentDot = sent.pixel(dot);
        // Red must exceed both green and blue by more than 100; the message prints the actual
        // colour if it does not.
        QVERIFY2(qRed(sentDot) - qMax(qGreen(sentDot), qBlue(sentDot)) > 100, qPrintable(QColor(sentDot).name()));
        // Pixel (300,300) is far from the dot, so it stays white within JPEG error.
        QVERIFY(near(sent.pixel(300, 300), Qt::white, 8));
        // PNG is lossless, so the sent image must equal the drawing exactly.
        if (uploadType == "image/png")
            QCOMPARE(sent.convertToFormat(drawn.format()), drawn);
    }
    // The pause gives a second or late upload time to arrive, so the exact count below would catch
    // it.
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before + (uploadType.isEmpty() ? 0 : 1));
    const QImage onClipboard = QGuiApplication::clipboard()->image();
    // The clipboard holds the drawing exactly when the row says it should be copied.
    QCOMPARE(onClipboard.convertToFormat(drawn.format()) == drawn, copied);
}

void HighlighterTest::rightStrokeThenZRemovesJustThatStroke()
{
    QVERIFY(open());
    QVERIFY(click(QPoint(60, 60)));
    QTRY_COMPARE(QColor(drawing().pixel(60, 60)), QColor(Qt::red));
    const QImage withDot = drawing();

    // Presses button 3 at x 30 and moves in 10-pixel steps up to x 200. y alternates between 70
    // and 60 through x % 20, so x 50 gives y 70 and x 60 gives y 60.
    QStringList drag = moveTo(highlighter, QPoint(30, 60)) + QStringList{"mousedown", "3"};
    for (int x = 40; x <= 200; x += 10)
        drag += moveTo(highlighter, QPoint(x, 60 + (x % 20)));
    QVERIFY(Xdo::run(drag));
    // Shown while the button is held, but not yet part of the picture. Qt
    // may merge motion events, and a stroke ends at the middle of its last
    // piece: look near the start.
    const QPoint onStroke(90, 62);
    // A right-button stroke is expected as translucent yellow over white, which comes to about
    // (255,255,178).
    const QColor translucentYellow(255, 255, 178);
    QTRY_VERIFY(near(canvas()->grab().toImage().pixel(onStroke), translucentYellow, 3));
    // While the button is held, the stored picture still equals the one with only the dot.
    QCOMPARE(drawing(), withDot);
    QVERIFY(Xdo::run({"mouseup", "3"}));
    QTRY_VERIFY(drawing() != withDot);
    QVERIFY2(near(drawing().pixel(onStroke), translucentYellow, 3), qPrintable(QColor(drawing().pixel(onStroke)).name()));

    // z is expected to undo only the last stroke, leaving the dot, and to keep the highlighter
    // open.
    QVERIFY(Xdo::key("z"));
    QTRY_COMPARE(drawing(), withDot);
    QVERIFY(highlighter->isVisible());
}

void HighlighterTest::dotLandsAtPointerPlusScrollOffset()
{
    QVERIFY(open());
    auto* scrollArea = highlighter->findChild<QScrollArea*>("scrollArea");
    // Guards that the view can scroll by 37 and 51; otherwise the scroll bars would clamp the
    // values and the expected dot position would be wrong.
    QVERIFY(scrollArea->horizontalScrollBar()->maximum() >= 37 && scrollArea->verticalScrollBar()->maximum() >= 51);
    scrollArea->horizontalScrollBar()->setValue(37);
    scrollArea->verticalScrollBar()->setValue(51);

    const QPoint pointer(120, 90);
    QVERIFY(click(pointer));
    // The pointer (120,90) plus the offset (37,51) puts the dot at (157,141) in the picture.
    const QPoint dot = pointer + QPoint(37, 51);
    QTRY_COMPARE(QColor(drawing().pixel(dot)), QColor(Qt::red));
    // The dot is where the pointer was on the screen.
    QCOMPARE(canvas()->mapTo(highlighter, dot), pointer);
    // The picture pixel at the unscrolled pointer position stays white.
    QCOMPARE(QColor(drawing().pixel(pointer)), QColor(Qt::white));
}

void HighlighterTest::keysDuringAStrokeAreIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("B") << "b";
    QTest::newRow("Z") << "z";
    QTest::newRow("C") << "c";
}

void HighlighterTest::keysDuringAStrokeAreIgnored()
{
    QFETCH(QString, key);
    QVERIFY(open());
    const QPoint first(50, 50);
    QVERIFY(click(first));
    QTRY_COMPARE(QColor(drawing().pixel(first)), QColor(Qt::red));
    const int before = server.requests().size();
    const QImage copied = QGuiApplication::clipboard()->image();

    const QPoint second(150, 100);
    QVERIFY(Xdo::run(moveTo(highlighter, second) + QStringList{"mousedown", "1"}));
    // The key is sent while button 1 is still held down.
    QVERIFY(Xdo::run({"key", key}));
    QVERIFY(Xdo::run({"mouseup", "1"}));
    // Stops waiting once the second dot appears or once the highlighter is gone. A highlighter
    // closed by the key is then reported by the visibility check below, not by a timeout.
    QTRY_VERIFY(!highlighter || QColor(drawing().pixel(second)) == Qt::red);

    QVERIFY(highlighter && highlighter->isVisible());
    QCOMPARE(QColor(drawing().pixel(first)), QColor(Qt::red));
    // No upload and no clipboard change may come from the key pressed mid-stroke.
    QCOMPARE(server.requests().size(), before);
    QCOMPARE(QGuiApplication::clipboard()->image(), copied);
    // Once the stroke has ended, Escape closes the highlighter as usual.
    QVERIFY(Xdo::key("Escape"));
    QTRY_VERIFY(highlighter.isNull());
}

void HighlighterTest::pensAreReadAtEveryPress()
{
    // An invalid storedColour leaves the settings untouched, so the first two rows check the
    // defaults: red at width 4 for the left button and translucent yellow at width 20 for the
    // right button.
    struct Press
    {
        int button;
        QColor storedColour;
        double storedWidth;
        double storedOpacity;
        QColor expected;
        int width;
    };
    // In row four, dark green (0,128,0) at opacity 0.5 over white blends to about (127,191,127):
    // 0.5*0+0.5*255 and 0.5*128+0.5*255.
    const Press presses[] = {
        {1, QColor(), 0, 0, Qt::red, 4},
        {3, QColor(), 0, 0, QColor(255, 255, 178), 20},
        {1, Qt::blue, 10, 1.0, Qt::blue, 10},
        {1, Qt::darkGreen, 6, 0.5, QColor(127, 191, 127), 6},
        {2, Qt::magenta, 14, 1.0, Qt::magenta, 14},
    };
    QVERIFY(open());
    QPoint point(40, 40);
    for (const Press& press : presses) {
        if (press.storedColour.isValid()) {
            // Any button other than 1 uses the right-button keys, so the middle-button row is
            // configured through them.
            const QString prefix = press.button == 1 ? "highlighterLeftButton" : "highlighterRightButton";
            vSettings::instance()->setValue(prefix + "Color", press.storedColour);
            vSettings::instance()->setValue(prefix + "Width", press.storedWidth);
            vSettings::instance()->setValue(prefix + "Opacity", press.storedOpacity);
        }
        QVERIFY(click(point, press.button));
        // Waits until something is drawn at the point before checking its colour and width.
        QTRY_VERIFY(drawing().pixel(point) != qRgb(255, 255, 255));
        QVERIFY2(near(drawing().pixel(point), press.expected, 3), qPrintable(QColor(drawing().pixel(point)).name()));
        // The dot's measured width along its row must be within 2 pixels of the pen width.
        QVERIFY(qAbs(dotWidth(drawing(), point) - press.width) <= 2);
        // Each dot moves 50 right and 30 down, so one row's scan never crosses an earlier dot.
        point += QPoint(50, 30);
    }
}

void HighlighterTest::settingsKeyOpensThePenColours()
{
    QVERIFY(open());
    QVERIFY(Xdo::key("s"));
    QWidget* settings = nullptr;
    // Polls because the settings window opens asynchronously. The assignment inside the condition
    // keeps the pointer that was found.
    QTRY_VERIFY((settings = visibleWindow("vSettingsClass")));
    // The settings window is expected to open on its highlighter tab, with the highlighter still
    // open behind it.
    QCOMPARE(settings->findChild<QTabWidget*>("tabWidget")->currentWidget()->objectName(), QString("highlighterTab"));
    QVERIFY(highlighter->isVisible());

    // Answers the colour dialog that the button opens by choosing blue.
    answerNextModal<QColorDialog>([](QColorDialog* colours) {
        colours->setCurrentColor(Qt::blue);
        colours->accept();
    });
    QVERIFY(Xdo::click(settings->findChild<QWidget*>("highlighterLeftButton")));
    // Red is the fallback when the key is missing, so blue proves the dialog's choice was stored.
    QTRY_COMPARE(vSettings::instance()->getColor("highlighterLeftButtonColor", Qt::red), QColor(Qt::blue));
    settings->close();

    // Focus goes back to the highlighter after the settings window, so the next click and draw
    // reach it.
    QVERIFY(Xdo::focus(highlighter));
    QVERIFY(click(QPoint(80, 80)));
    // The new colour applies to the next press without reopening the highlighter.
    QTRY_COMPARE(QColor(drawing().pixel(80, 80)), QColor(Qt::blue));
}

QTEST_MAIN(HighlighterTest)
#include "tst_highlighter.moc"
