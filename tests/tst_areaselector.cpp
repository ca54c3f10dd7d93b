/*
 * Tests the area selector of the real main window. The screen shows a known pattern, ctrl+shift+s
 * opens the selector, Xdo performs drags and key presses, and the result is read back from the X
 * clipboard as PNG or from the upload the test server received. The result is then probed at every
 * X pixel against the pattern. All tests share the window, server and balloons of
 * SenderWindowTest. init resets the screen_as setting and the balloons and puts a sentinel text on
 * the clipboard; cleanup closes any selector left open, restores the us layout and waits for
 * uploads to end.
 */
#include "dropArea.h"
#include "vAreaSelector.h"
#include "vBalloonRecorder.h"
#include "vModalAnswer.h"
#include "vScreenPicture.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QScreen>
#include <QTest>

using vScreenPicture::patternAt;
using vScreenPicture::pixelAt;

// The area selector of the real main window, opened with the real hotkey on
// a screen showing a known pattern, used with real drags and key presses.
// Positions in the tables are the program's own units; on a scaled screen
// (QT_SCALE_FACTOR) each of them covers several X pixels, and the results
// must still hold every pixel of the grab.
namespace {

// The balloon expected when an upload key is pressed while another upload is still running.
const QString busyMessage = "Information | An upload is still running: press the key again when it is done";

QList<vAreaSelector*> selectors()
{
    // Open selectors are found among top-level widgets, so tests can count them and wait for them
    // to close.
    QList<vAreaSelector*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* selector = qobject_cast<vAreaSelector*>(widget))
            found << selector;
    }
    return found;
}

bool sameColour(QRgb a, QRgb b, int tolerance)
{
    // Compares only the red, green and blue channels, each within the tolerance; alpha is ignored.
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The pattern as it looks under the selector's veil.
QRgb veiled(QRgb colour)
{
    // Each channel scaled to 170/255 with integer division; 255 becomes 170 and 100 becomes 66.
    return qRgb(qRed(colour) * 170 / 255, qGreen(colour) * 170 / 255, qBlue(colour) * 170 / 255);
}

QPoint parsePoint(const QString& text)
{
    const QStringList xy = text.split(',');
    // "120,40" gives (120,40); a missing part reads as 0.
    return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
}

// The picture of an upload and its type, taken from the multipart body.
QImage uploadedPicture(const RawHttpServer::Request& request, QByteArray* type)
{
    const QByteArray marker = "Content-Type: image/";
    // The first image part of the body is used; without one, the result is a null image and type
    // is left untouched.
    const int header = request.body.indexOf(marker);
    if (header < 0)
        return QImage();
    const int typeEnd = request.body.indexOf("\r\n", header);
    *type = request.body.mid(header + marker.size(), typeEnd - header - marker.size());
    const int start = request.body.indexOf("\r\n\r\n", header) + 4;
    const int end = request.body.lastIndexOf("\r\n--");
    // The data runs from the blank line after the part's headers to the last boundary, whose
    // leading CRLF is not part of the picture.
    return QImage::fromData(request.body.mid(start, end - start));
}

} // namespace

class AreaSelectorTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cutOut_data();
    void cutOut();
    void frozenScreenUnderAVeil();
    void escapeLeavesTheClipboardAlone();
    void secondHotkeyActivatesTheOpenSelector();
    void cancelledScreenChoiceShowsNoSelector();
    void uploadInFlightKeepsTheSelectorOpen();

private:
    vAreaSelector* openSelector();
    QPoint toX(const QPoint& point) const;
    bool perform(const QString& gestures);
    QImage waitForUpload(int before, QByteArray* type);

    // X pixels per program unit; initTestCase fails on a screen whose ratio is not a whole number.
    int scale = 1;
};

void AreaSelectorTest::initTestCase()
{
    QVERIFY(openWindow());
    // Any upload during these tests is answered with this name.
    server.setReply(200, "cut.png");
    scale = qRound(QGuiApplication::primaryScreen()->devicePixelRatio());
    QCOMPARE(qreal(scale), QGuiApplication::primaryScreen()->devicePixelRatio());
    // The pattern must be on screen before any selector is opened, since the selector's picture is
    // compared with it.
    QVERIFY(vScreenPicture::showPattern());
}

void AreaSelectorTest::init()
{
    vSettings::instance()->setValue("screen_as", 0);
    balloons->clear();
    // A test proves the clipboard was left alone by finding this text still there.
    XClipboard::setText("sentinel");
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));
}

void AreaSelectorTest::cleanup()
{
    for (vAreaSelector* selector : selectors())
        selector->close();
    QTRY_VERIFY(selectors().isEmpty());
    // Rows that switched to a Russian layout must not leave it active.
    QVERIFY(Xdo::setLayouts("us", 0));
    server.setBehaviour(RawHttpServer::Answer);
    // The next test must not start while an upload is still in flight.
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

QPoint AreaSelectorTest::toX(const QPoint& point) const
{
    // With scale 2, (100,100) becomes (200,200), the X pixel the drag must start at.
    return point * scale;
}

// Opens the selector with the hotkey and waits until it covers the screen
// with the veiled picture and has the keyboard.
vAreaSelector* AreaSelectorTest::openSelector()
{
    if (!Xdo::key("ctrl+shift+s"))
        return nullptr;
    // The screen size in X pixels; the probe is 3 pixels in from the bottom-right corner, inside
    // the black frame.
    const QSize screen = QGuiApplication::primaryScreen()->size() * scale;
    const QPoint corner(screen.width() - 3, screen.height() - 3);
    const bool shown = QTest::qWaitFor(
        [&] {
            // Exactly one selector, active, and showing the veiled pattern at the corner within 2
            // per channel; only then do keys and drags reach it.
            return selectors().size() == 1 && selectors().first()->isActiveWindow()
                   && sameColour(pixelAt(corner), veiled(patternAt(corner.x(), corner.y())), 2);
        },
        20000);
    return shown ? selectors().first() : nullptr;
}

// Steps separated by ";": "L x,y x,y" drags with the left button (R right,
// M middle), "click x,y" presses and releases without moving, "key k"
// presses a key.
bool AreaSelectorTest::perform(const QString& gestures)
{
    // X button numbers used by Xdo for left, middle and right.
    static const QHash<QString, int> buttons = {{"L", 1}, {"M", 2}, {"R", 3}};
    // Empty parts are skipped, so a trailing ";" does no harm.
    for (const QString& step : gestures.split(';', Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(' ');
        bool done = false;
        if (words.first() == "key") {
            done = Xdo::key(words.value(1));
        } else if (words.first() == "click") {
            const QPoint at = toX(parsePoint(words.value(1)));
            // Moves, then presses and releases button 1 in place, so no drag is made.
            done = Xdo::run({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        } else if (buttons.contains(words.first())) {
            done = Xdo::drag(toX(parsePoint(words.value(1))), toX(parsePoint(words.value(2))),
                             buttons.value(words.first()));
        }
        // An unknown step or a failed Xdo call stops the whole sequence at once.
        if (!done) {
            qWarning("cannot perform \"%s\"", qPrintable(step));
            return false;
        }
    }
    return true;
}

QImage AreaSelectorTest::waitForUpload(int before, QByteArray* type)
{
    if (!server.waitForRequests(before + 1, 20000))
        return QImage();
    // The request numbered before is the first to arrive after the count was taken.
    return uploadedPicture(server.requests().at(before), type);
}

void AreaSelectorTest::cutOut_data()
{
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<QString>("gestures");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("probes");

    // Probes: "x,y+" shows the screen there, "x,y-" is black. A null bounds
    // rectangle stands for the whole screen.
    const QRect screen;
    // Away from the steps of the pattern at every 256th X pixel, which a
    // JPEG blurs.
    const QString wholeScreen = "120,120+ 370,370+ 5,500+ 630,5+";
    QTest::newRow("B at once") << "us" << "key b" << "jpeg" << screen << wholeScreen;
    // Both corners of a drag are inside the area: 100 to 299 is 200 units wide.
    QTest::newRow("one drag then N") << "us" << "L 100,100 299,199; key n" << "png" << QRect(100, 100, 200, 100)
                                     << "100,100+ 299,199+ 200,150+ 299,100+";
    // A drag upward and to the left gives the same rectangle as the forward one.
    QTest::newRow("drag backwards") << "us" << "L 299,199 100,100; key c" << "clipboard" << QRect(100, 100, 200, 100)
                                    << "100,100+ 299,199+";
    // The result is the box around both kept areas, (100,100) to (399,249); pixels of the box
    // outside both areas are black.
    QTest::newRow("two kept areas, black between")
        << "us" << "L 100,100 199,149; key s; L 300,200 399,249; key c" << "clipboard" << QRect(100, 100, 300, 150)
        << "100,100+ 199,149+ 300,200+ 399,249+ 250,175- 350,120- 150,230-";
    // Without a kept area the whole screen is the result, with the areas
    // marked to hide painted black into it.
    QTest::newRow("blackout only") << "us" << "R 100,100 299,199; key c" << "clipboard" << screen
                                   << "370,370+ 5,500+ 630,5+ 100,100- 150,150- 299,199- 99,99+ 300,200+";
    QTest::newRow("blackout only, uploaded as JPEG") << "us" << "R 200,200 299,299; key b" << "jpeg" << screen
                                                     << wholeScreen + " 210,210- 290,290- 310,250+";
    QTest::newRow("two blackouts, uploaded as PNG")
        << "us" << "R 100,100 199,149; key s; R 300,300 349,349; key n" << "png" << screen
        << "370,370+ 5,500+ 630,5+ 100,100- 199,149- 300,300- 349,349- 250,250+ 200,150+";
    // A right drag inside a kept area blacks out just that part of it.
    QTest::newRow("blackout inside a kept area")
        << "us" << "L 100,100 299,199; key s; R 150,120 199,149; key c" << "clipboard" << QRect(100, 100, 200, 100)
        << "100,100+ 149,119+ 150,120- 199,149- 200,150+ 299,199+";
    // The blackout lies outside the box of the kept areas, so it leaves no trace in the smaller
    // result.
    QTest::newRow("blackout outside the box vanishes")
        << "us" << "L 100,100 199,149; key s; R 300,300 350,350; key c" << "clipboard" << QRect(100, 100, 100, 50)
        << "100,100+ 199,149+";
    // The box is only the later kept area, and its pixels show even where the earlier blackout
    // lay.
    QTest::newRow("a later kept area shows through a blackout")
        << "us" << "R 100,100 199,199; key s; L 150,150 249,249; key c" << "clipboard" << QRect(150, 150, 100, 100)
        << "150,150+ 199,199+ 249,249+";
    // After two stashes, D removes only the second, so only the first is in the result.
    QTest::newRow("D drops the last stashed area only")
        << "us" << "L 10,10 59,59; key s; L 100,100 149,149; key s; key d; key c" << "clipboard"
        << QRect(10, 10, 50, 50) << "10,10+ 59,59+";
    QTest::newRow("S and D with nothing to act on")
        << "us" << "key s; key d; L 100,100 149,149; key c" << "clipboard" << QRect(100, 100, 50, 50)
        << "100,100+ 149,149+";
    // Without S, the second drag replaces the first, which leaves no trace.
    QTest::newRow("a new drag replaces the unstashed one")
        << "us" << "L 10,10 59,59; L 100,100 149,149; key c" << "clipboard" << QRect(100, 100, 50, 50)
        << "100,100+ 149,149+";
    QTest::newRow("middle button marks nothing") << "us" << "M 100,100 299,199; key c" << "clipboard" << screen
                                                 << wholeScreen;
    QTest::newRow("a click marks nothing") << "us" << "click 100,100; key c" << "clipboard" << screen << wholeScreen;
    // A drag of one unit still marks an area, 1 by 2 since both ends count.
    QTest::newRow("a drag of one pixel by two")
        << "us" << "L 100,100 100,101; key c" << "clipboard" << QRect(100, 100, 1, 2) << "100,100+ 100,101+";
    // The bottom-right pixel in program units.
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QPoint corner(size.width() - 1, size.height() - 1);
    // The drag starts 40 by 32 units in from the corner and ends far past it; the area stops at
    // the screen's edge, 40 by 32.
    QTest::newRow("a drag off the screen stops at its edge")
        << "us" << QString("L %1,%2 %3,%4; key c").arg(corner.x() - 39).arg(corner.y() - 31).arg(corner.x() + 300).arg(corner.y() + 300)
        << "clipboard" << QRect(corner.x() - 39, corner.y() - 31, 40, 32)
        << QString("%1,%2+ %3,%4+").arg(corner.x() - 39).arg(corner.y() - 31).arg(corner.x()).arg(corner.y());
    // Cyrillic_yeru, Cyrillic_ve and Cyrillic_te are on the keys of S, D and N in the standard
    // Russian layout, so this sequence stashes two areas, drops the second and uploads the first
    // as PNG.
    QTest::newRow("keys by position in a Russian layout")
        << "us,ru"
        << "L 10,10 59,59; key Cyrillic_yeru; L 100,100 149,149; key Cyrillic_yeru; key Cyrillic_ve; key Cyrillic_te"
        << "png" << QRect(10, 10, 50, 50) << "10,10+ 59,59+";
    // Cyrillic_i is on the key of B, which uploads as JPEG.
    QTest::newRow("B by position in a Russian layout")
        << "us,ru" << "L 10,10 59,59; key Cyrillic_i" << "jpeg" << QRect(10, 10, 50, 50) << "30,30+";
    // Cyrillic_es is on the key of C, which copies to the clipboard.
    QTest::newRow("C by position in a Russian layout")
        << "us,ru" << "L 10,10 59,59; key Cyrillic_es" << "clipboard" << QRect(10, 10, 50, 50) << "10,10+ 59,59+";
}

void AreaSelectorTest::cutOut()
{
    QFETCH(QString, layouts);
    QFETCH(QString, gestures);
    QFETCH(QString, output);
    QFETCH(QRect, bounds);
    QFETCH(QString, probes);
    // The whole screen in program units, used when a row gives no bounds.
    const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    if (bounds.isNull())
        bounds = screen;
    QVERIFY(screen.contains(bounds));

    QVERIFY(Xdo::setLayouts(layouts, layouts == "us" ? 0 : 1));
    const int before = server.requests().size();
    // A guarded pointer, so the test can see the selector being destroyed when it finishes.
    QPointer<vAreaSelector> selector = openSelector();
    QVERIFY(selector);
    QVERIFY(perform(gestures));
    QTRY_VERIFY(selector.isNull());

    QImage result;
    int tolerance = 0;
    if (output == "clipboard") {
        result = QImage::fromData(XClipboard::data("image/png"), "PNG");
        // A clipboard result must not also be uploaded; the short wait lets a stray upload arrive
        // before the count is checked.
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), before);
    } else {
        QByteArray type;
        result = waitForUpload(before, &type);
        QCOMPARE(type, output.toUtf8());
        // JPEG changes colours slightly, so up to 16 per channel is allowed; PNG must match
        // exactly.
        tolerance = output == "jpeg" ? 16 : 0;
    }
    QVERIFY(!result.isNull());
    // The result holds every X pixel of the area, so its size is the bounds times the scale.
    QCOMPARE(result.size(), bounds.size() * scale);

    const QPoint topLeft = toX(bounds.topLeft());
    for (const QString& probe : probes.split(' ', Qt::SkipEmptyParts)) {
        const bool bright = probe.endsWith('+');
        // Every X pixel under the probe, so that the scaled cut-out is
        // checked at its full resolution.
        for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
                // With scale 2, bounds at (100,100) and probe "100,100+", the X pixels (200..201,
                // 200..201) are read from the result at (0..1, 0..1).
                const QPoint onScreen = toX(parsePoint(probe.chopped(1))) + QPoint(dx, dy);
                const QRgb expected = bright ? patternAt(onScreen.x(), onScreen.y()) : qRgb(0, 0, 0);
                const QRgb seen = result.pixel(onScreen - topLeft);
                QVERIFY2(sameColour(seen, expected, tolerance),
                         qPrintable(QString("%1 at %2,%3: %4 instead of %5")
                                        .arg(probe)
                                        .arg(onScreen.x())
                                        .arg(onScreen.y())
                                        .arg(seen, 6, 16)
                                        .arg(expected, 6, 16)));
            }
        }
    }
}

void AreaSelectorTest::frozenScreenUnderAVeil()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    QPointer<vAreaSelector> selector = openSelector();
    QVERIFY(selector);
    // The selector covers exactly the primary screen.
    QCOMPARE(selector->geometry(), primary->geometry());
    QVERIFY(selector->isFullScreen());
    const Qt::WindowFlags flags = Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint;
    QCOMPARE(selector->windowFlags() & flags, flags);
    QCOMPARE(selector->cursor().shape(), Qt::CrossCursor);
    // Closing the selector must not end the program.
    QVERIFY(!selector->testAttribute(Qt::WA_QuitOnClose));

    // The veil covers every X pixel of the screen, inside the black frame.
    const QSize size = primary->size() * scale;
    // Points one pixel in from the edges and corners, inside the black frame.
    for (const QPoint& point : {QPoint(1, 1), QPoint(size.width() - 2, size.height() - 2),
                                QPoint(size.width() / 2, size.height() / 2), QPoint(size.width() - 2, 1)})
        QVERIFY(sameColour(pixelAt(point), veiled(patternAt(point.x(), point.y())), 2));

    // While the left button is held, the area is bright inside its outline.
    const QPoint from = toX(QPoint(100, 100));
    const QPoint to = toX(QPoint(299, 199));
    // The button is pressed and not released, so the picture is checked mid-drag.
    QVERIFY(Xdo::run({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
                      "mousemove", QString::number(to.x()), QString::number(to.y())}));
    const QPoint inside = toX(QPoint(200, 150));
    QTRY_COMPARE(pixelAt(inside), patternAt(inside.x(), inside.y()));
    // The drag's start is on the black outline.
    QCOMPARE(pixelAt(from), qRgb(0, 0, 0));
    const QPoint outside = toX(QPoint(310, 150));
    QVERIFY(sameColour(pixelAt(outside), veiled(patternAt(outside.x(), outside.y())), 2));
    // Releasing the button here completes the kept area that S then stashes.
    QVERIFY(Xdo::run({"mouseup", "1"}));

    // A right drag's area stays dimmed; the kept one loses its outline when stashed.
    QVERIFY(Xdo::key("s"));
    QVERIFY(Xdo::drag(toX(QPoint(400, 100)), toX(QPoint(450, 150)), 3));
    const QPoint blackedOut = toX(QPoint(425, 125));
    // The right drag's corner is on its black outline, while its inside stays veiled.
    QTRY_VERIFY(pixelAt(toX(QPoint(400, 100))) == qRgb(0, 0, 0));
    QVERIFY(sameColour(pixelAt(blackedOut), veiled(patternAt(blackedOut.x(), blackedOut.y())), 2));
    // The stashed area's corner now shows the plain pattern, so its outline is gone.
    QCOMPARE(pixelAt(from), patternAt(from.x(), from.y()));
}

void AreaSelectorTest::escapeLeavesTheClipboardAlone()
{
    const int before = server.requests().size();
    QPointer<vAreaSelector> selector = openSelector();
    QVERIFY(selector);
    // A stashed area and a fresh drag are both thrown away by Escape.
    QVERIFY(perform("L 100,100 299,199; key s; L 10,10 20,20; key Escape"));
    QTRY_VERIFY(selector.isNull());
    QCOMPARE(XClipboard::text(), QString("sentinel"));
    QCOMPARE(server.requests().size(), before);
}

void AreaSelectorTest::secondHotkeyActivatesTheOpenSelector()
{
    QPointer<vAreaSelector> first = openSelector();
    QVERIFY(first);
    // The main window is shown and focused so the selector is no longer the active window.
    window->show();
    QVERIFY(Xdo::focus(window));
    QTRY_VERIFY(window->isActiveWindow());

    // A second hotkey press must bring back the open selector, not build a new one.
    QVERIFY(Xdo::key("ctrl+shift+s"));
    QTRY_VERIFY(first->isActiveWindow());
    QCOMPARE(selectors(), QList<vAreaSelector*>{first.data()});
    // The main window is hidden again so later screen reads are not covered by it.
    window->hide();

    // Once it is gone, the hotkey builds a fresh one.
    QVERIFY(Xdo::key("Escape"));
    QTRY_VERIFY(first.isNull());
    QPointer<vAreaSelector> second = openSelector();
    QVERIFY(second);
    QVERIFY(Xdo::key("Escape"));
    QTRY_VERIFY(second.isNull());
}

void AreaSelectorTest::cancelledScreenChoiceShowsNoSelector()
{
    // With this setting the hotkey first shows a screen chooser dialog, whose object name is
    // checked below.
    vSettings::instance()->setValue("screen_as", 2);
    QPointer<QDialog> chooser;
    QString shown;
    bool anotherDialog = false;
    answerNextModal<QDialog>([&](QDialog* dialog) {
        chooser = dialog;
        shown = dialog->objectName();
        // The hotkey again while the choice is open builds nothing more.
        QTimer::singleShot(3000, [dialog] {
            if (QWidget* other = QApplication::activeModalWidget(); other && other != dialog)
                qobject_cast<QDialog*>(other)->reject();
        });
        // The hotkey pressed again while the chooser is open must not open anything more.
        Xdo::key("ctrl+shift+s");
        anotherDialog = QTest::qWaitFor(
            [dialog] { return QApplication::activeModalWidget() && QApplication::activeModalWidget() != dialog; },
            1500);
        // Escape cancels the chooser, after which no selector may appear and the clipboard must
        // keep the sentinel.
        if (Xdo::focus(dialog))
            Xdo::key("Escape");
    });
    QVERIFY(Xdo::key("ctrl+shift+s"));
    QTRY_COMPARE_WITH_TIMEOUT(shown, QString("vScreenSelectClass"), 20000);
    QTRY_VERIFY(chooser.isNull());
    QVERIFY(!anotherDialog);
    QTRY_VERIFY(selectors().isEmpty());
    QCOMPARE(XClipboard::text(), QString("sentinel"));
}

void AreaSelectorTest::uploadInFlightKeepsTheSelectorOpen()
{
    // The clipboard upload is held without an answer, so the window stays busy during the
    // selector's use.
    server.setBehaviour(RawHttpServer::NeverAnswer);
    const int before = server.requests().size();
    QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
    // This upload is request number before, so the selector's upload later is before + 1.
    window->uploadClipboard(Png, QString());
    QVERIFY(server.waitForRequests(before + 1));
    QVERIFY(window->getDropArea()->isBusy());

    QPointer<vAreaSelector> selector = openSelector();
    QVERIFY(selector);
    // B asks for an upload while one is running; the selector must stay open and show the busy
    // balloon.
    QVERIFY(perform("L 100,100 199,149; key b"));
    QTRY_COMPARE(balloons->last(), busyMessage);
    QVERIFY(selector);
    QVERIFY(selector->isVisible());

    server.setBehaviour(RawHttpServer::Answer);
    // Answering the held upload frees the window, after which B uploads the area and closes the
    // selector.
    server.answerHeld();
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    QVERIFY(Xdo::key("b"));
    QTRY_VERIFY(selector.isNull());
    QByteArray type;
    const QImage uploaded = waitForUpload(before + 1, &type);
    QCOMPARE(type, QByteArray("jpeg"));
    // The 100 by 50 area from the drag, in X pixels.
    QCOMPARE(uploaded.size(), QSize(100, 50) * scale);
}

QTEST_MAIN(AreaSelectorTest)
#include "tst_areaselector.moc"
