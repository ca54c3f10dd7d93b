/*
 * Checks how the desktop manager picks, offers and grabs screens under X against the monitor
 * layout given in XVFB_SCREENS. initTestCase first checks that Qt sees exactly those sizes, with
 * screen 0 as primary. It then opens ColouredScreens so that each monitor shows one known colour,
 * and describe turns any grab back into "screen N" by comparing it with that colour. Each test
 * sets screen_src or screen_as through vSettings, often moves the cursor first, and calls the
 * manager; cleanup resets both settings after each test. The chooser tests use a ChooserDriver
 * whose timer answers the modal dialog from inside the manager's call.
 */
#include "vDesktopManager.h"
#include "linux/vX11ScreenGrabber.h"
#include "vSettings.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>

// Runs on the monitors that run-with-xvfb.sh --screens set up, whatever their
// number and arrangement; every expectation follows from that layout.

namespace {

QScreen* screen(int index)
{
    // QList::value gives nullptr for an index past the end, so asking for a missing screen yields
    // null rather than an assertion.
    return QGuiApplication::screens().value(index);
}

int screenCount()
{
    return QGuiApplication::screens().size();
}

int lastScreen()
{
    return screenCount() - 1;
}

int primaryScreen()
{
    // This is -1 if the primary is not in the list; initTestCase requires it to be 0.
    return QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen());
}

QString screenLabel(int index)
{
    return QString("screen %1").arg(index);
}

QString describe(QScreen* chosen)
{
    // A null choice reads "null", which never equals any screenLabel, so a failed choice cannot
    // pass by accident.
    return chosen ? screenLabel(QGuiApplication::screens().indexOf(chosen)) : QString("null");
}

QRgb colourOf(int screen)
{
    // The four colours repeat, so screens 0 and 4 share a colour; if they also share a size,
    // describe names the lower index.
    static const QRgb colours[] = {0xffff0000, 0xff00c000, 0xff0000ff, 0xffffff00};
    return colours[screen % 4];
}

QImage solidImage(const QSize& size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// "screen N" when the picture is exactly what screen N shows, "null" for no
// picture, anything else described by its size.
QString describe(const QPixmap& shot)
{
    if (shot.isNull())
        return "null";
    // Converting first makes the comparison independent of the pixmap's own format.
    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < screenCount(); ++i) {
        // Screens are tried in list order, and a picture must match both the size and every pixel;
        // a right-sized picture with one wrong pixel falls through.
        if (image == solidImage(screen(i)->size(), colourOf(i)))
            return screenLabel(i);
    }
    return QString("another %1x%2 picture").arg(image.width()).arg(image.height());
}

bool moveCursorTo(int index)
{
    const QPoint centre = screen(index)->geometry().center();
    QCursor::setPos(centre);
    // The new position may not be reported at once, so this polls for up to 5 s; false means the
    // cursor never arrived, and the caller's QVERIFY fails.
    return QTest::qWaitFor([&] { return QCursor::pos() == centre; }, 5000);
}

// Covers every screen with a window of its own colour, drawn by another X
// client as other programs' windows are. The X server paints their
// background itself, so the colours are back as soon as a dialog above them
// goes away, without anyone repainting.
class ColouredScreens
{
public:
    ColouredScreens()
        : connection(xcb_connect(nullptr, nullptr))
    {
        // qFatal aborts the whole run, because without these windows every comparison would fail.
        if (xcb_connection_has_error(connection))
            qFatal("cannot open a second connection to the X server");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        for (int i = 0; i < screenCount(); ++i) {
            const QRect geometry = screen(i)->geometry();
            // Values follow the order of the mask bits: first the background pixel (the colour
            // without its top byte), then override-redirect set to 1 so no window manager moves or
            // frames the windows.
            const uint32_t values[] = {colourOf(i) & 0xffffff, 1};
            const xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, geometry.x(), geometry.y(),
                              geometry.width(), geometry.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection, window);
        }
        // Flushing only sends the requests; nothing confirms they were drawn, which is why
        // initTestCase polls shown().
        xcb_flush(connection);
    }

    // Closing the connection makes the X server destroy the windows it created.
    ~ColouredScreens() { xcb_disconnect(connection); }

    // Whether the X server shows every colour in the middle of its screen.
    bool shown() const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        for (int i = 0; i < screenCount(); ++i) {
            const QPoint centre = screen(i)->geometry().center();
            // This is a one-pixel GetImage at the screen centre over all planes; the reply call
            // blocks until the server answers.
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, centre.x(), centre.y(), 1, 1, ~0u),
                nullptr);
            // A missing or short reply leaves pixel at 0.
            quint32 pixel = 0;
            if (reply && xcb_get_image_data_length(reply) >= 4)
                memcpy(&pixel, xcb_get_image_data(reply), 4);
            free(reply);
            // Only the low 24 bits are compared, because the top byte of a 32-bit Z-pixmap pixel
            // is not part of the colour.
            if ((pixel & 0xffffff) != (colourOf(i) & 0xffffff))
                return false;
        }
        return true;
    }

private:
    xcb_connection_t* connection;
};

// Waits for the "Select screen" dialog and answers it the way a user would,
// noting what it offered.
class ChooserDriver : public QObject
{
public:
    explicit ChooserDriver(const QString& action)
        : action(action)
    {
        connect(&timer, &QTimer::timeout, this, &ChooserDriver::answerOpenDialog);
        // The dialog only opens once the manager's call runs after construction, so the driver
        // polls for it every 20 ms.
        timer.start(20);
    }

    // This becomes null once the dialog is deleted; chooser() waits for that.
    QPointer<QDialog> dialog;
    QString title;
    QStringList labels;
    // This starts true and is ANDed once per button, so a single misplaced button clears it.
    bool inVerticalLayout = true;
    bool leftOpen = false;

private:
    void answerOpenDialog()
    {
        auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Other modal widgets, and the dialog before it is shown, are ignored; the timer keeps
        // polling.
        if (!open || !open->isVisible() || open->objectName() != "vScreenSelectClass")
            return;
        // Stopping the timer here means the dialog is answered exactly once.
        timer.stop();
        dialog = open;
        title = open->windowTitle();
        const QList<QCommandLinkButton*> buttons = open->findChildren<QCommandLinkButton*>();
        auto* layout = open->findChild<QVBoxLayout*>("verticalLayout");
        for (int i = 0; i < buttons.size(); ++i) {
            labels << buttons.at(i)->text();
            // The i-th button found must sit at index i of verticalLayout; a missing layout also
            // makes this false.
            inVerticalLayout = inVerticalLayout && layout && layout->indexOf(buttons.at(i)) == i;
        }

        if (action.startsWith("click ")) {
            // "click 2" gives mid(6) = "2", which is button 2.
            const int index = action.mid(6).toInt();
            QTest::mouseClick(buttons.value(index), Qt::LeftButton);
        } else if (action == "escape") {
            QTest::keyClick(open, Qt::Key_Escape);
        } else if (action == "close") {
            open->close();
        } else if (action == "grab") {
            // A screen grab started while the dialog is open; the data expects this to close the
            // dialog with no choice.
            vDesktopManager::instance()->grabScreen(QGuiApplication::primaryScreen());
        }
        // The fallback timer is armed only after answering, and gives the answer 10 s to take
        // effect.
        QTimer::singleShot(10000, this, &ChooserDriver::rejectIfStillOpen);
    }

    // Ends the dialog when the answer did not, so that the test fails
    // instead of waiting forever.
    void rejectIfStillOpen()
    {
        // A deleted or hidden dialog means the answer worked.
        if (!dialog || !dialog->isVisible())
            return;
        leftOpen = true;
        dialog->reject();
    }

    QString action;
    QTimer timer;
};

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void origins();
    void screenChoice_data();
    void screenChoice();
    void grabScreenshot_data();
    void grabScreenshot();
    void allScreensSideBySide();
    void readStraightFromTheRoot();
    void chooser_data();
    void chooser();

private:
    void setSetting(const QString& key, int value);

    // Entries look like WxH+X+Y, for example 1024x768+1024+0; initTestCase uses the part before
    // the first '+', and origins uses the two offsets.
    QStringList layout;
    // The windows are kept for the whole run and destroyed with the test object.
    QScopedPointer<ColouredScreens> colours;
};

void DesktopTest::initTestCase()
{
    layout = qEnvironmentVariable("XVFB_SCREENS").split(',', Qt::SkipEmptyParts);
    QVERIFY2(!layout.isEmpty(), "run this test through tests/run-with-xvfb.sh --screens");
    QStringList seen;
    for (QScreen* each : QGuiApplication::screens())
        seen << QString("%1x%2").arg(each->size().width()).arg(each->size().height());
    QStringList asked;
    for (const QString& entry : layout)
        asked << entry.section('+', 0, 0);
    // The order must match as well as the sizes, because screen i is expected to be entry i.
    QCOMPARE(seen, asked);
    QCOMPARE(primaryScreen(), 0);

    colours.reset(new ColouredScreens);
    // This polls until the X server has actually drawn every colour.
    QTRY_VERIFY(colours->shown());
}

void DesktopTest::cleanup()
{
    // Resetting to 0 puts the next test back on the primary-screen behaviour.
    setSetting("screen_src", 0);
    setSetting("screen_as", 0);
}

void DesktopTest::setSetting(const QString& key, int value)
{
    vSettings::instance()->setValue(key, value);
}

void DesktopTest::origins()
{
    for (int i = 0; i < screenCount(); ++i) {
        const QStringList offset = layout.at(i).split('+');
        // Each origin must equal the X and Y offsets given for that screen.
        QCOMPARE(vDesktopManager::instance()->screenOrigin(screen(i)),
                 QPoint(offset.at(1).toInt(), offset.at(2).toInt()));
    }
}

void DesktopTest::screenChoice_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");

    // The cursor rests on the last screen.
    const int cursor = lastScreen();
    QTest::newRow("screenshot from the primary") << "screen_src" << 0 << primaryScreen();
    // With one screen the cursor's screen is the primary, so this row cannot tell the two
    // behaviours apart.
    QTest::newRow("screenshot under the cursor") << "screen_src" << 1 << cursor;
    QTest::newRow("screenshot asked for: primary") << "screen_src" << 2 << primaryScreen();
    QTest::newRow("screenshot of all screens: primary") << "screen_src" << 3 << primaryScreen();
    // Values the manager does not know fall back to the primary when choosing a screen.
    QTest::newRow("unknown screenshot source") << "screen_src" << 9 << primaryScreen();
    QTest::newRow("area on the primary") << "screen_as" << 0 << primaryScreen();
    QTest::newRow("area under the cursor") << "screen_as" << 1 << cursor;
    QTest::newRow("unknown area screen") << "screen_as" << 3 << primaryScreen();
    QTest::newRow("negative area screen") << "screen_as" << -1 << primaryScreen();
}

void DesktopTest::screenChoice()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(int, expected);

    QVERIFY(moveCursorTo(lastScreen()));
    setSetting(key, value);
    vDesktopManager* manager = vDesktopManager::instance();
    QScreen* chosen = key == "screen_src" ? manager->screenForScreenshot() : manager->screenForAreaSelector();
    QCOMPARE(describe(chosen), screenLabel(expected));
}

void DesktopTest::grabScreenshot_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("cursorOn");
    QTest::addColumn<QString>("expected");

    // Source 0 ignores the cursor, which is parked away from the primary.
    QTest::newRow("primary, cursor elsewhere") << 0 << lastScreen() << screenLabel(primaryScreen());
    for (int i = 0; i < screenCount(); ++i)
        QTest::addRow("cursor on screen %d", i) << 1 << i << screenLabel(i);
    // Unlike screenForScreenshot, which falls back to the primary, grabScreenshot returns no
    // picture for unknown sources.
    QTest::newRow("unknown source") << 4 << 0 << "null";
    QTest::newRow("negative source") << -1 << 0 << "null";
}

void DesktopTest::grabScreenshot()
{
    QFETCH(int, source);
    QFETCH(int, cursorOn);
    QFETCH(QString, expected);

    QVERIFY(moveCursorTo(cursorOn));
    setSetting("screen_src", source);
    QCOMPARE(describe(vDesktopManager::instance()->grabScreenshot()), expected);
}

// Side by side in list order and top-aligned, however the screens are
// really arranged; black below the shorter ones.
void DesktopTest::allScreensSideBySide()
{
    // For example, 1024x768 and 800x600 screens give a 1824x768 picture whose second strip is
    // black below row 600.
    int width = 0;
    int height = 0;
    for (QScreen* each : QGuiApplication::screens()) {
        width += each->size().width();
        height = qMax(height, each->size().height());
    }
    QImage expected = solidImage(QSize(width, height), qRgb(0, 0, 0));
    QPainter painter(&expected);
    int x = 0;
    for (int i = 0; i < screenCount(); ++i) {
        painter.fillRect(QRect(QPoint(x, 0), screen(i)->size()), QColor(colourOf(i)));
        x += screen(i)->size().width();
    }
    painter.end();

    // 3 asks for all screens in one picture.
    setSetting("screen_src", 3);
    const QImage all = vDesktopManager::instance()->grabScreenshot().toImage().convertToFormat(QImage::Format_RGB32);
    // Comparing sizes first gives a readable failure message before the pixel comparison.
    QCOMPARE(all.size(), expected.size());
    QVERIFY(all == expected);
}

// The X11 grab reads the root window in strips into one buffer: every screen
// must come out exactly as shown, rows in order, at its own offset, and as
// Qt's own grab sees it.
void DesktopTest::readStraightFromTheRoot()
{
    // The coloured windows leave the unused top byte of their pixels zero;
    // RGB32 wants it opaque, as conversions to other formats take it as it is.
    for (QScreen* each : QGuiApplication::screens()) {
        const QImage read = vX11ScreenGrabber::readScreen(each);
        QCOMPARE(read, solidImage(each->size(), colourOf(QGuiApplication::screens().indexOf(each))));
        const auto* bits = reinterpret_cast<const quint32*>(read.constBits());
        QVERIFY(std::all_of(bits, bits + read.width() * read.height(), [](quint32 pixel) { return pixel >> 24 == 0xff; }));
    }

    // The bounding rectangle of all screen geometries, which covers any gaps between them.
    QRect desktop;
    for (QScreen* each : QGuiApplication::screens())
        desktop |= each->geometry();
    QImage noise(desktop.size(), QImage::Format_RGB32);
    // A fixed seed makes the noise the same on every run, and its varying pixels expose misplaced
    // rows or strips that a solid colour would hide.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits of the state become RGB, and the alpha byte is forced opaque.
            row[x] = 0xff000000u | (state >> 8);
        }
    }
    QLabel window;
    // Bypassing the window manager keeps the label frameless and exactly on the desktop rectangle.
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setPixmap(QPixmap::fromImage(noise));
    window.setGeometry(desktop);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    for (QScreen* each : QGuiApplication::screens()) {
        // Translating by -desktop.topLeft turns a screen's geometry into coordinates inside the
        // noise image.
        const QImage expected = noise.copy(each->geometry().translated(-desktop.topLeft()));
        QImage read;
        // This retries until the X server has painted the label on that screen.
        QTRY_VERIFY((read = vX11ScreenGrabber::readScreen(each)) == expected);
        QCOMPARE(read.format(), QImage::Format_RGB32);
        QVERIFY(vQtScreenGrabber::grabScreen(each).toImage().convertToFormat(QImage::Format_RGB32) == read);
    }
}

void DesktopTest::chooser_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");

    // With three screens this is "click 2".
    const QString clickLast = QString("click %1").arg(lastScreen());
    QTest::newRow("first button") << "click 0" << "chooseScreen" << screenLabel(0);
    QTest::newRow("last button") << clickLast << "chooseScreen" << screenLabel(lastScreen());
    QTest::newRow("escape") << "escape" << "chooseScreen" << "null";
    QTest::newRow("closed from the title bar") << "close" << "chooseScreen" << "null";
    QTest::newRow("a grab closes it") << "grab" << "chooseScreen" << "null";
    QTest::newRow("screenshot of the last") << clickLast << "grabScreenshot" << screenLabel(lastScreen());
    QTest::newRow("screenshot cancelled") << "escape" << "grabScreenshot" << "null";
    QTest::newRow("area on the last") << clickLast << "screenForAreaSelector" << screenLabel(lastScreen());
    QTest::newRow("area cancelled") << "escape" << "screenForAreaSelector" << "null";
}

void DesktopTest::chooser()
{
    QFETCH(QString, action);
    QFETCH(QString, entry);
    QFETCH(QString, expected);

    // 2 means the screen is asked for, so every entry opens the chooser.
    setSetting("screen_src", 2);
    setSetting("screen_as", 2);
    ChooserDriver driver(action);
    vDesktopManager* manager = vDesktopManager::instance();
    // Each call returns only after the driver has answered the dialog, or after its 10 s fallback.
    const QString result = entry == "grabScreenshot" ? describe(manager->grabScreenshot())
                           : entry == "chooseScreen" ? describe(manager->chooseScreen())
                                                     : describe(manager->screenForAreaSelector());

    // A null title means answerOpenDialog never found the dialog.
    QVERIFY2(!driver.title.isNull(), "the dialog never showed");
    QVERIFY2(!driver.leftOpen, "the dialog stayed open");
    QCOMPARE(driver.title, QString("Select screen"));
    QStringList labels;
    for (QScreen* each : QGuiApplication::screens())
        labels << (each == QGuiApplication::primaryScreen() ? each->name() + " (primary)" : each->name());
    QCOMPARE(driver.labels, labels);
    QVERIFY(driver.inVerticalLayout);
    QCOMPARE(result, expected);
    // Once answered, the dialog must also be deleted, not just hidden.
    QTRY_VERIFY(driver.dialog.isNull());
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
