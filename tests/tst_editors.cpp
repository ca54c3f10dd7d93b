/*
 * Drives the highlighter and filter editors with real pointer and key input sent through xdotool,
 * feeds them pictures placed on the X clipboard, and checks what each hands on: the picture left
 * on the clipboard, or the upload that the main window opened in initTestCase sends to the
 * recording server. Each test opens one editor through open(), which stores it in the guarded
 * pointer editor. cleanup closes that editor and waits until it is destroyed and the drop area is
 * idle, so tests do not overlap. init clears the recorded balloons and puts a white 600x500
 * picture on the clipboard, which the highlighter tests draw on. Filter results are checked
 * against monochrome(), which applies the registry's second filter directly.
 */
#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vFilter.h"
#include "vFilterAbstract.h"
#include "vHighlighter.h"
#include "vModalAnswer.h"
#include "vPainter.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

namespace {

// Kinds of editor that create() builds; data columns carry them as int.
enum Editor { Highlighter, Filters };
// Where pictureSources expects the editor's picture to come from; NoPicture means the screen
// chooser is cancelled and the editor is never shown.
enum Source { FromClipboard, FromFile, FromScreen, NoPicture };

// A checkerboard of 10-pixel squares: pixel (0,0) gives (0+0)%2 = 0 and takes second, while (10,0)
// gives 1 and takes first, so colours starts green at its top-left corner.
QImage stripes(const QSize& size, const QColor& first, const QColor& second)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / 10 + y / 10) % 2 ? first : second).rgb());
    }
    return image;
}

// Plain white, so a drawn pixel shows up as anything other than qRgb(255,255,255).
QImage white(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Brings both sides of a comparison to one format, since QImage equality also compares formats and
// clipboard or decoded pictures may come back in another one.
QImage opaque(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// True when red, green and blue each differ by at most tolerance; alpha is not looked at. Example:
// (255,255,176) is near (255,255,178) with tolerance 3.
bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// True only when every pixel has equal red, green and blue; an empty image counts as grey.
bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                return false;
        }
    }
    return true;
}

// Reference result: the registry's second entry, which filterListPreviewsEveryFilter checks is
// named Monochrome, applied through a QPixmap.
QImage monochrome(const QImage& image)
{
    return vFilter::registry().at(1)->apply(QPixmap::fromImage(image)).toImage();
}

// Width of the dot at point along its row: pixels that differ from white.
int dotWidth(const QImage& image, const QPoint& point)
{
    // Scans at most 80 pixels, 40 on each side of point, clipped to the image; the dots in
    // pensAreReadAtEveryPress sit 30 rows apart, which keeps neighbouring dots out of the scanned
    // row.
    int width = 0;
    for (int x = qMax(0, point.x() - 40); x < qMin(image.width(), point.x() + 40); ++x)
        width += image.pixel(x, point.y()) != qRgb(255, 255, 255) ? 1 : 0;
    return width;
}

// xdotool's plain mousemove takes screen coordinates, so a point local to widget is mapped to
// global ones first; callers append further xdotool commands to the list.
QStringList moveTo(const QWidget* widget, const QPoint& point)
{
    const QPoint global = widget->mapToGlobal(point);
    return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

} // namespace

// The highlighter and the filter window, driven by real mouse and key input
// through the X server, with their pictures on the real clipboard, uploading
// through a real main window to a recording server.
class EditorsTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureSources_data();
    void pictureSources();

    void highlighterKeysHandTheDrawingOn_data();
    void highlighterKeysHandTheDrawingOn();
    void rightStrokeThenZRemovesJustThatStroke();
    void dotLandsAtPointerPlusScrollOffset();
    void keysDuringAStrokeAreIgnored_data();
    void keysDuringAStrokeAreIgnored();
    // Relies on no earlier test having written the pen settings.
    void pensAreReadAtEveryPress();
    void settingsKeyOpensThePenColours();

    void monochromeGrey_data();
    void monochromeGrey();
    void monochromeLargePicture_data();
    void monochromeLargePicture();
    void filterListPreviewsEveryFilter();
    void filterKeysHandTheResultOn_data();
    void filterKeysHandTheResultOn();
    void filterResizeRescalesThePreviewOnly();

private:
    // Constructing an editor already reads its picture source, as pictureSources shows by checking
    // balloons and the chooser right after this call.
    QWidget* create(int kind);
    bool open(int kind);
    vPainter* canvas() const;
    QImage drawing() const;
    bool click(const QPoint& point, int button = 1);
    bool chooseFilter(int row);
    void putOnClipboard(const QImage& image);
    // autoConvert is compared with the flag parsed from the image part; sent receives the decoded
    // picture made opaque.
    void takeUpload(int before, const QByteArray& type, bool autoConvert, QImage* sent);

    // Guarded pointer: it turns null when the editor is destroyed, which tests wait for after keys
    // that close it.
    QPointer<QWidget> editor;
    // Holds the files written by pictureSources_data for as long as the test object lives.
    QTemporaryDir files;
    // A 300x200 red and green checkerboard, the clipboard picture for the filter tests and for the
    // clipboard-image rows of pictureSources.
    const QImage colours = stripes(QSize(300, 200), Qt::red, Qt::green);
};

void EditorsTest::initTestCase()
{
    // Opens the main window once; every upload in these tests goes through it.
    QVERIFY(openAndShowWindow());
}

void EditorsTest::init()
{
    balloons->clear();
    // 600x500 is more than the highlighter shows at once, which dotLandsAtPointerPlusScrollOffset
    // needs for scrolling, and it leaves (300,300) far from every dot drawn.
    putOnClipboard(white(QSize(600, 500)));
}

void EditorsTest::cleanup()
{
    // Resetting here restores 0 even when a pictureSources row fails midway.
    vSettings::instance()->setValue("screen_src", 0);
    if (editor)
        editor->close();
    // The pointer turning null shows the editor is gone before the next test opens its own.
    QTRY_VERIFY(editor.isNull());
    // An upload started by the closing editor must finish, or the next test could count its
    // request.
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

void EditorsTest::putOnClipboard(const QImage& image)
{
    // An outside client owns the X clipboard; waiting until Qt's clipboard in this process reads
    // back the same pixels ensures the change has arrived before an editor is created.
    XClipboard::setData("image/png", pngOf(image));
    QTRY_VERIFY(opaque(QGuiApplication::clipboard()->image()) == opaque(image));
}

QWidget* EditorsTest::create(int kind)
{
    if (kind == Highlighter)
        return new vHighlighter;
    return new vFilter;
}

bool EditorsTest::open(int kind)
{
    // Stored before the checks, so cleanup still closes the editor when exposure or focus fails.
    editor = create(kind);
    return editor && QTest::qWaitForWindowExposed(editor) && Xdo::focus(editor);
}

vPainter* EditorsTest::canvas() const
{
    // Only valid while the highlighter is open; in the filter editor the child named image is a
    // QLabel.
    return editor->findChild<vPainter*>("image");
}

QImage EditorsTest::drawing() const
{
    // The stored picture, which a stroke in progress does not change;
    // rightStrokeThenZRemovesJustThatStroke uses grab() for what is shown instead.
    return canvas()->image().toImage();
}

bool EditorsTest::click(const QPoint& point, int button)
{
    // Button numbers are X ones: 1 left, 2 middle, 3 right.
    return Xdo::run(moveTo(editor, point) + QStringList{"click", QString::number(button)});
}

// Clicks the list entry, as a user chooses a filter.
bool EditorsTest::chooseFilter(int row)
{
    // visualItemRect is in viewport coordinates, so the click is mapped from the viewport; waiting
    // for currentRow lets the choice take effect before the caller goes on, and a timeout returns
    // false.
    auto* list = editor->findChild<QListWidget*>("filterList");
    const QRect entry = list->visualItemRect(list->item(row));
    return Xdo::run(moveTo(list->viewport(), entry.center()) + QStringList{"click", "1"})
           && QTest::qWaitFor([list, row] { return list->currentRow() == row; });
}

// The picture of the upload the server received after the first before.
void EditorsTest::takeUpload(int before, const QByteArray& type, bool autoConvert, QImage* sent)
{
    // At least before + 1 requests must arrive and the last one is read; callers check the count
    // again later to catch an extra upload.
    QVERIFY(server.waitForRequests(before + 1));
    const ImagePart part = imagePartOf(server.requests().last().body);
    QCOMPARE(part.contentType, type);
    QCOMPARE(part.autoConvert, autoConvert);
    *sent = opaque(QImage::fromData(part.data));
}

// ---------------------------------------------------------------- both

void EditorsTest::pictureSources_data()
{
    // Each row: which editor, the clipboard target and bytes to offer, the screen_src setting,
    // where the picture should come from, and the single balloon expected, empty for none.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("screenSource");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("balloon");

    // Written while building the rows so their paths can go into the data; files keeps them until
    // the tests end.
    const QString picture = writeFile(files.filePath("copied.png"), pngOf(stripes(QSize(320, 240), Qt::blue, Qt::cyan)));
    const QString text = writeFile(files.filePath("notes.txt"), "just words");
    // Each text/uri-list entry is an encoded URL ended by CR LF.
    const auto uri = [](const QString& file) { return QUrl::fromLocalFile(file).toEncoded() + "\r\n"; };
    for (int kind : {Highlighter, Filters}) {
        const char* name = kind == Highlighter ? "highlighter" : "filters";
        QTest::addRow("%s: clipboard image", name) << kind << "image/png" << pngOf(colours) << 0 << int(FromClipboard)
                                                   << QString();
        QTest::addRow("%s: copied picture file", name) << kind << "text/uri-list" << uri(picture) << 0
                                                       << int(FromFile) << QString();
        // A copied file that is no picture falls back to the screen and reports its path in an
        // Information balloon.
        QTest::addRow("%s: copied file that is no picture", name)
            << kind << "text/uri-list" << uri(text) << 0 << int(FromScreen) << "Information | Not a picture: " + text;
        QTest::addRow("%s: text only", name) << kind << "UTF8_STRING" << QByteArray("words") << 0 << int(FromScreen)
                                             << QString();
        // With screen_src 2 a chooser dialog is expected; the text-only row with 0 takes the
        // screen without one.
        QTest::addRow("%s: screen choice cancelled", name) << kind << "UTF8_STRING" << QByteArray("words") << 2
                                                           << int(NoPicture) << QString();
    }
}

void EditorsTest::pictureSources()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(int, screenSource);
    QFETCH(int, source);
    QFETCH(QString, balloon);
    XClipboard::setData(target, content);
    // X's UTF8_STRING target reaches Qt as text/plain, so the wait checks that format instead.
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->formats().contains(target == "UTF8_STRING" ? "text/plain"
                                                                                                       : target));
    // Set before create(), since the editor picks its source while being built.
    vSettings::instance()->setValue("screen_src", screenSource);

    // A backdrop of a known colour makes the screenshot recognisable.
    QWidget backdrop;
    // Frameless and covering the whole primary screen, so both corners checked at the end show its
    // colour.
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setStyleSheet("background: #3366aa;");
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    // A screen choice is answered with Escape, as a user would.
    if (source == NoPicture) {
        // Registered before create(), because the chooser opens during construction.
        answerNextModal<QDialog>([](QDialog* chooser) {
            Xdo::focus(chooser);
            Xdo::key("Escape");
        });
    }
    editor = create(kind);
    // The screenshot has been taken by now, so the backdrop can go.
    backdrop.hide();
    // Balloons must match exactly: the one expected message or none.
    QCOMPARE(balloons->balloons(), balloon.isEmpty() ? QStringList() : QStringList{balloon});
    if (source == NoPicture) {
        // A cancelled choice leaves the editor hidden, and it then deletes itself.
        QVERIFY(!editor->isVisible());
        QTRY_VERIFY(editor.isNull());
        return;
    }

    // C copies the picture as the editor holds it.
    QVERIFY(Xdo::focus(editor));
    // C also closes the editor, which the wait below relies on.
    QVERIFY(Xdo::key("c"));
    QTRY_VERIFY(editor.isNull());
    const QImage shown = opaque(QGuiApplication::clipboard()->image());
    switch (source) {
    case FromClipboard:
        QCOMPARE(shown, colours);
        break;
    case FromFile:
        QCOMPARE(shown, opaque(QImage(files.filePath("copied.png"))));
        break;
    default:
        // Screen cases: a full screenshot showing the backdrop colour near opposite corners.
        QCOMPARE(shown.size(), QGuiApplication::primaryScreen()->size());
        QCOMPARE(QColor(shown.pixel(5, 5)), QColor("#3366aa"));
        QCOMPARE(QColor(shown.pixel(shown.width() - 5, shown.height() - 5)), QColor("#3366aa"));
    }
}

// ---------------------------------------------------------------- highlighter

void EditorsTest::highlighterKeysHandTheDrawingOn_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("uploadType");
    QTest::addColumn<bool>("copied");
    // copied is true for B and N too: uploading keys also leave the drawing on the clipboard.
    QTest::newRow("B uploads a JPEG") << "b" << QByteArray("image/jpeg") << true;
    QTest::newRow("N uploads a PNG") << "n" << QByteArray("image/png") << true;
    QTest::newRow("C copies") << "c" << QByteArray() << true;
    QTest::newRow("Escape leaves") << "Escape" << QByteArray() << false;
}

void EditorsTest::highlighterKeysHandTheDrawingOn()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, uploadType);
    QFETCH(bool, copied);
    QVERIFY(open(Highlighter));
    // The default left pen is red, as pensAreReadAtEveryPress also checks.
    const QPoint dot(100, 80);
    QVERIFY(click(dot));
    QTRY_COMPARE(QColor(drawing().pixel(dot)), QColor(Qt::red));
    const QImage drawn = opaque(drawing());
    // Counted before the key, so only this key's upload is looked at.
    const int before = server.requests().size();

    QVERIFY(Xdo::key(key));
    QTRY_VERIFY(editor.isNull());

    if (!uploadType.isEmpty()) {
        QImage sent;
        // The highlighter's uploads never carry the convert flag, for either format.
        takeUpload(before, uploadType, false, &sent);
        QCOMPARE(sent.size(), drawn.size());
        // JPEG blurs the colours of a dot this small, but it stays red.
        const QRgb sentDot = sent.pixel(dot);
        // Redness margin: pure red gives 255 - 0 = 255; a blur to, say, (200,60,60) still gives
        // 140, above 100.
        QVERIFY2(qRed(sentDot) - qMax(qGreen(sentDot), qBlue(sentDot)) > 100, qPrintable(QColor(sentDot).name()));
        // (300,300) is far from the dot, so even JPEG keeps it within 8 of white.
        QVERIFY(near(sent.pixel(300, 300), Qt::white, 8));
        if (uploadType == "image/png")
            QCOMPARE(sent, drawn);
    }
    // A pause lets a second, unwanted upload arrive before the count is checked.
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before + (uploadType.isEmpty() ? 0 : 1));
    // After Escape the clipboard still holds init's white picture, which differs from the drawing
    // with its dot.
    QCOMPARE(opaque(QGuiApplication::clipboard()->image()) == drawn, copied);
}

void EditorsTest::rightStrokeThenZRemovesJustThatStroke()
{
    QVERIFY(open(Highlighter));
    QVERIFY(click(QPoint(60, 60)));
    QTRY_COMPARE(QColor(drawing().pixel(60, 60)), QColor(Qt::red));
    const QImage withDot = drawing();

    // Right button held from (30,60), then moved in 10-pixel steps to x 200 with y zigzagging:
    // x%20 gives y 60 at x 40, 70 at x 50, 60 at x 60.
    QStringList drag = moveTo(editor, QPoint(30, 60)) + QStringList{"mousedown", "3"};
    for (int x = 40; x <= 200; x += 10)
        drag += moveTo(editor, QPoint(x, 60 + (x % 20)));
    QVERIFY(Xdo::run(drag));
    // Shown while the button is held, but not yet part of the picture. Qt
    // may merge motion events, and a stroke ends at the middle of its last
    // piece: look near the start.
    const QPoint onStroke(90, 62);
    // The right pen's default colour, as pensAreReadAtEveryPress also expects.
    const QColor translucentYellow(255, 255, 178);
    // grab() shows what is on the screen, including the stroke in progress.
    QTRY_VERIFY(near(canvas()->grab().toImage().pixel(onStroke), translucentYellow, 3));
    // The stored picture must not change until the button is released.
    QCOMPARE(drawing(), withDot);
    QVERIFY(Xdo::run({"mouseup", "3"}));
    QTRY_VERIFY(drawing() != withDot);
    QVERIFY2(near(drawing().pixel(onStroke), translucentYellow, 3), qPrintable(QColor(drawing().pixel(onStroke)).name()));

    // Z takes back only the last stroke, leaving the dot and keeping the editor open.
    QVERIFY(Xdo::key("z"));
    QTRY_COMPARE(drawing(), withDot);
    QVERIFY(editor->isVisible());
}

void EditorsTest::dotLandsAtPointerPlusScrollOffset()
{
    QVERIFY(open(Highlighter));
    auto* scrollArea = editor->findChild<QScrollArea*>("scrollArea");
    // The white picture from init must scroll by at least the offsets used.
    QVERIFY(scrollArea->horizontalScrollBar()->maximum() >= 37 && scrollArea->verticalScrollBar()->maximum() >= 51);
    scrollArea->horizontalScrollBar()->setValue(37);
    scrollArea->verticalScrollBar()->setValue(51);

    // Editor-local, like every point given to click().
    const QPoint pointer(120, 90);
    QVERIFY(click(pointer));
    // Scrolled by (37,51), the pointer at (120,90) hits picture pixel (157,141).
    const QPoint dot = pointer + QPoint(37, 51);
    QTRY_COMPARE(QColor(drawing().pixel(dot)), QColor(Qt::red));
    // The dot is where the pointer was on the screen.
    QCOMPARE(canvas()->mapTo(editor, dot), pointer);
    // The unscrolled position stays white, ruling out a dot placed without the offset.
    QCOMPARE(QColor(drawing().pixel(pointer)), QColor(Qt::white));
}

void EditorsTest::keysDuringAStrokeAreIgnored_data()
{
    // Keys that otherwise close, upload, undo or copy.
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("B") << "b";
    QTest::newRow("Z") << "z";
    QTest::newRow("C") << "c";
}

void EditorsTest::keysDuringAStrokeAreIgnored()
{
    QFETCH(QString, key);
    QVERIFY(open(Highlighter));
    const QPoint first(50, 50);
    QVERIFY(click(first));
    QTRY_COMPARE(QColor(drawing().pixel(first)), QColor(Qt::red));
    const int before = server.requests().size();
    // Remembered to show the key did not copy.
    const QImage copied = QGuiApplication::clipboard()->image();

    const QPoint second(150, 100);
    // Button held at second while the key is pressed; the key is sent between press and release.
    QVERIFY(Xdo::run(moveTo(editor, second) + QStringList{"mousedown", "1"}));
    QVERIFY(Xdo::run({"key", key}));
    QVERIFY(Xdo::run({"mouseup", "1"}));
    // Stops waiting once the editor is gone, so a key that wrongly closed it fails at the next
    // check rather than by timing out.
    QTRY_VERIFY(!editor || QColor(drawing().pixel(second)) == Qt::red);

    QVERIFY(editor && editor->isVisible());
    // The first dot survives, so Z undid nothing.
    QCOMPARE(QColor(drawing().pixel(first)), QColor(Qt::red));
    QCOMPARE(server.requests().size(), before);
    QCOMPARE(QGuiApplication::clipboard()->image(), copied);
    // After release Escape works again, so keys were ignored only during the stroke.
    QVERIFY(Xdo::key("Escape"));
    QTRY_VERIFY(editor.isNull());
}

void EditorsTest::pensAreReadAtEveryPress()
{
    // One click: its button, the pen stored before it (an invalid colour stores nothing and keeps
    // the defaults), and the colour and dot width expected.
    struct Press
    {
        int button;
        QColor storedColour;
        double storedWidth;
        double storedOpacity;
        QColor expected;
        int width;
    };
    // Dark green (0,128,0) at opacity 0.5 over white gives about 255*0.5 = 127 for red and blue
    // and 128*0.5 + 255*0.5 = 191 for green; the last row stores under highlighterRightButton and
    // clicks button 2.
    const Press presses[] = {
        {1, QColor(), 0, 0, Qt::red, 4},
        {3, QColor(), 0, 0, QColor(255, 255, 178), 20},
        {1, Qt::blue, 10, 1.0, Qt::blue, 10},
        {1, Qt::darkGreen, 6, 0.5, QColor(127, 191, 127), 6},
        {2, Qt::magenta, 14, 1.0, Qt::magenta, 14},
    };
    QVERIFY(open(Highlighter));
    QPoint point(40, 40);
    for (const Press& press : presses) {
        // Settings are written while the editor stays open, so each click proves the pen is read
        // at that press.
        if (press.storedColour.isValid()) {
            const QString prefix = press.button == 1 ? "highlighterLeftButton" : "highlighterRightButton";
            vSettings::instance()->setValue(prefix + "Color", press.storedColour);
            vSettings::instance()->setValue(prefix + "Width", press.storedWidth);
            vSettings::instance()->setValue(prefix + "Opacity", press.storedOpacity);
        }
        QVERIFY(click(point, press.button));
        // Waits for the dot to appear before checking its colour and width.
        QTRY_VERIFY(drawing().pixel(point) != qRgb(255, 255, 255));
        QVERIFY2(near(drawing().pixel(point), press.expected, 3), qPrintable(QColor(drawing().pixel(point)).name()));
        QVERIFY(qAbs(dotWidth(drawing(), point) - press.width) <= 2);
        // Steps of (50,30) keep each dot apart from the others.
        point += QPoint(50, 30);
    }
}

void EditorsTest::settingsKeyOpensThePenColours()
{
    QVERIFY(open(Highlighter));
    // S opens the settings window on the highlighter tab while the editor stays open.
    QVERIFY(Xdo::key("s"));
    QWidget* settings = nullptr;
    QTRY_VERIFY((settings = visibleWindow("vSettingsClass")));
    QCOMPARE(settings->findChild<QTabWidget*>("tabWidget")->currentWidget()->objectName(), QString("highlighterTab"));
    QVERIFY(editor->isVisible());

    // The colour dialog opened by the pen button is answered with blue.
    answerNextModal<QColorDialog>([](QColorDialog* colours) {
        colours->setCurrentColor(Qt::blue);
        colours->accept();
    });
    QVERIFY(Xdo::click(settings->findChild<QWidget*>("highlighterLeftButton")));
    // red is only the fallback for an unset key; the wait ends once blue is stored.
    QTRY_COMPARE(vSettings::instance()->getColor("highlighterLeftButtonColor", Qt::red), QColor(Qt::blue));
    settings->close();

    QVERIFY(Xdo::focus(editor));
    // The next press reads the new pen.
    QVERIFY(click(QPoint(80, 80)));
    QTRY_COMPARE(QColor(drawing().pixel(80, 80)), QColor(Qt::blue));
}

// ---------------------------------------------------------------- filters

void EditorsTest::monochromeGrey_data()
{
    // Expected greys follow (11R + 16G + 5B) / 32, truncated: red 2805/32 = 87, green 4080/32 =
    // 127, blue 1275/32 = 39, white 255.
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("grey");
    QTest::newRow("red") << QImage::Format_RGB32 << QColor(255, 0, 0) << 87;
    QTest::newRow("green") << QImage::Format_RGB32 << QColor(0, 255, 0) << 127;
    QTest::newRow("blue") << QImage::Format_RGB32 << QColor(0, 0, 255) << 39;
    QTest::newRow("white") << QImage::Format_RGB32 << QColor(255, 255, 255) << 255;
    QTest::newRow("black") << QImage::Format_RGB32 << QColor(0, 0, 0) << 0;
    // Premultiplied, red is 128: (128 * 11) / 32.
    QTest::newRow("half-transparent red") << QImage::Format_ARGB32 << QColor(255, 0, 0, 128) << 44;
    // Fully transparent premultiplies to zero in every channel, so the grey is 0 whatever the
    // colour.
    QTest::newRow("transparent") << QImage::Format_ARGB32 << QColor(200, 100, 50, 0) << 0;
    // Indexed and 16-bit formats must give the greys of their 8-bit RGB equivalents; grey 90 stays
    // 90 since 11 + 16 + 5 = 32.
    QTest::newRow("indexed red") << QImage::Format_Indexed8 << QColor(255, 0, 0) << 87;
    QTest::newRow("16 bits a channel, green") << QImage::Format_RGBA64 << QColor(0, 255, 0) << 127;
    QTest::newRow("16-bit grey scale") << QImage::Format_Grayscale16 << QColor(90, 90, 90) << 90;
}

void EditorsTest::monochromeGrey()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, colour);
    QFETCH(int, grey);
    // Filled as ARGB32 and then converted, so every format starts from the same colour; the check
    // confirms the requested format was kept.
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(colour);
    image = image.convertToFormat(format);
    QCOMPARE(image.format(), format);

    const QImage result = monochrome(image);
    QCOMPARE(result.size(), image.size());
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x)
            QCOMPARE(result.pixel(x, y), qRgb(grey, grey, grey));
    }
}

// Large pictures are filtered in bands of rows on several threads: every
// pixel still comes out as the formula says, in its own place.
void EditorsTest::monochromeLargePicture_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QSize>("size");
    // Odd dimensions, a translucent picture and a single 70000-row column vary how rows and pixels
    // fall into bands.
    QTest::newRow("opaque, odd size") << QImage::Format_RGB32 << QSize(1001, 777);
    QTest::newRow("translucent") << QImage::Format_ARGB32_Premultiplied << QSize(640, 480);
    QTest::newRow("one column") << QImage::Format_RGB32 << QSize(1, 70000);
}

void EditorsTest::monochromeLargePicture()
{
    QFETCH(QImage::Format, format);
    QFETCH(QSize, size);
    QImage image(size, format);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qPremultiply(qRgba(x * 7, y * 3, (x ^ y) & 0xff, (x + y) & 0xff | 0x0f)));
    }

    const QImage result = monochrome(image);
    QCOMPARE(result.size(), size);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Premultiplied channels, as they are stored.
            const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            const int grey = (qRed(pixel) * 11 + qGreen(pixel) * 16 + qBlue(pixel) * 5) / 32;
            // Fails at the first wrong pixel and names its position.
            if (result.pixel(x, y) != qRgb(grey, grey, grey))
                QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void EditorsTest::filterListPreviewsEveryFilter()
{
    putOnClipboard(colours);
    QVERIFY(open(Filters));
    auto* list = editor->findChild<QListWidget*>("filterList");
    // One entry per registered filter, Original then Monochrome.
    QCOMPARE(list->count(), 2);
    QCOMPARE(vFilter::registry().at(0)->name(), QString("Original"));
    QCOMPARE(vFilter::registry().at(1)->name(), QString("Monochrome"));
    QVERIFY(list->selectedItems().isEmpty());
    for (int row = 0; row < 2; ++row) {
        QVERIFY(list->item(row)->text().isEmpty());
        // 300x200 fitted into 200x200 keeping its shape gives 200x133.
        const QImage preview = list->item(row)->icon().pixmap(QSize(200, 200)).toImage();
        QCOMPARE(preview.size(), QSize(200, 133));
        // Only the Monochrome preview is grey; the red and green original is not.
        QCOMPARE(isGrey(preview), row == 1);
    }
}

void EditorsTest::filterKeysHandTheResultOn_data()
{
    // choices are list rows clicked in order before the key; grey tells whether the result is the
    // monochrome picture.
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("uploadType");
    QTest::addColumn<bool>("autoConvert");
    QTest::addColumn<bool>("grey");

    QTest::newRow("B right away: the unfiltered picture as JPEG") << QList<int>() << "b" << QByteArray("image/jpeg")
                                                                  << false << false;
    QTest::newRow("Monochrome, N: grey PNG") << QList<int>{1} << "n" << QByteArray("image/png") << false << true;
    QTest::newRow("Monochrome, A: grey PNG to convert") << QList<int>{1} << "a" << QByteArray("image/png") << true
                                                        << true;
    // Choosing Original after Monochrome restores the unfiltered picture.
    QTest::newRow("Monochrome, back to Original, N") << QList<int>{1, 0} << "n" << QByteArray("image/png") << false
                                                     << false;
    QTest::newRow("Monochrome, C: copied") << QList<int>{1} << "c" << QByteArray() << false << true;
    QTest::newRow("Escape: nothing") << QList<int>{1} << "Escape" << QByteArray() << false << false;
}

void EditorsTest::filterKeysHandTheResultOn()
{
    QFETCH(QList<int>, choices);
    QFETCH(QString, key);
    QFETCH(QByteArray, uploadType);
    QFETCH(bool, autoConvert);
    QFETCH(bool, grey);
    putOnClipboard(colours);
    QVERIFY(open(Filters));
    for (int row : choices)
        QVERIFY(chooseFilter(row));
    const int before = server.requests().size();
    const QImage expected = grey ? monochrome(colours) : colours;

    QVERIFY(Xdo::key(key));
    QTRY_VERIFY(editor.isNull());

    if (!uploadType.isEmpty()) {
        QImage sent;
        takeUpload(before, uploadType, autoConvert, &sent);
        QCOMPARE(sent.size(), colours.size());
        if (uploadType == "image/png")
            QCOMPARE(sent, expected);
        else
            QVERIFY(!isGrey(sent));
    }
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before + (uploadType.isEmpty() ? 0 : 1));
    // Every key but Escape leaves the result on the clipboard; after Escape it still holds colours
    // from putOnClipboard.
    QCOMPARE(opaque(QGuiApplication::clipboard()->image()), key == "Escape" ? colours : expected);
}

void EditorsTest::filterResizeRescalesThePreviewOnly()
{
    putOnClipboard(colours);
    QVERIFY(open(Filters));
    QVERIFY(chooseFilter(1));
    auto* label = editor->findChild<QLabel*>("image");
    // The editor grows, shrinks and grows again.
    for (const QSize& size : {QSize(900, 700), QSize(500, 300), QSize(700, 650)}) {
        editor->resize(size);
        QTRY_COMPARE(editor->size(), size);
        // The preview fits the label keeping the 3:2 shape: in a 600x300 label it would be
        // 450x300.
        QTRY_COMPARE(label->pixmap(Qt::ReturnByValue).size(), colours.size().scaled(label->size(), Qt::KeepAspectRatio));
    }
    const int before = server.requests().size();
    QVERIFY(Xdo::key("n"));
    QImage sent;
    takeUpload(before, "image/png", false, &sent);
    // The upload stays the full 300x200 monochrome picture whatever the preview size.
    QCOMPARE(sent, monochrome(colours));
}

QTEST_MAIN(EditorsTest)
#include "tst_editors.moc"
