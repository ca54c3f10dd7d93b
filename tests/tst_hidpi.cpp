/*
 * Runs the program's windows at a doubled scale factor and checks their layout and their pictures.
 * Each test opens a window through open(), which fires the main window's hot keys, presses keys
 * with Xdo or constructs the window itself. inspect() then waits for the window, grabs it from the
 * screen, saves the shot in the kept folder and gathers problem lines from problemsOf(), which
 * walks the visible children and asks cutTexts() about clipped text. Modal dialogs are inspected
 * from inside their own event loop by a handler set up before open(). initTestCase must run first,
 * because it builds the main window and uploads the sample picture that the Preview window needs.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vAreaSelector.h"
#include "vGallery.h"
#include "vGlobalHotKey.h"
#include "vHighDpi.h"
#include "vModalAnswer.h"
#include "vPreview.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vScreenPicture.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vWebCam.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <climits>
#include <functional>
#include <memory>

using namespace vTestData;
using vScreenPicture::patternAt;

// The program's windows at twice their size (QT_SCALE_FACTOR=2 with Qt's
// high-DPI scaling on, as the program runs), on a screen large enough to
// hold them: every window and every part of it on the screen, every text
// within its widget, and pictures in the screen's own pixels. Screenshots
// of every window are kept in a folder named at the start.
namespace {

// Both the device pixel ratio each window must have and the factor between units and screen pixels
// in every size check; initTestCase checks that it matches the ratio QT_SCALE_FACTOR gives the
// primary screen.
const qreal scale = 2;

// The windows open() can bring up, carried through the data tables as int; GallerySelect,
// GalleryNew and GalleryUse must stay consecutive and in this order, since open() indexes a button
// table by which - GallerySelect.
enum Window {
    MainWindow, Settings, AreaSelector, Highlighter, Filters, GallerySelect, GalleryNew, GalleryUse, RecentUploads,
    Preview, WebCam, CameraChoice, ScreenChoice, PasskeyDialog, ServiceMessage, NoCameraMessage
};

// Hot keys are delivered by calling the main window's hotKeyPressed with this code directly, so
// they do not go through the X server.
uint hotKey(const char* sequence)
{
    return vGlobalHotKey::hotKeyCode(sequence);
}

// Gives the class name, then the object name when one is set, so a problem line names the widget,
// e.g. "QLabel label".
QString describe(const QWidget* widget)
{
    QString name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        name += " " + widget->objectName();
    return name;
}

QString sizeText(const QSize& size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// Whether a scroll area moves the widget: then it may lie partly outside.
bool scrolled(const QWidget* widget, const QWidget* window)
{
    // Walks up from the widget's parent but stops before the window. A widget counts as scrolled
    // when one of these ancestors is the viewport of the scroll area that is its own parent.
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent)
            return true;
    }
    return false;
}

QString plainText(const QLabel* label)
{
    // Rich text is either set explicitly or guessed by Qt::mightBeRichText under AutoText; it goes
    // through a QTextDocument so that tags and entities don't count toward the width.
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The room a text of these metrics needs, wrapped at the given width or not.
QSize textSize(const QFontMetrics& metrics, const QString& text, int wrapWidth)
{
    // TextShowMnemonic gives an & marker no room, as in drawing. A wrap width of 0 or less means
    // no wrapping: the text is then bounded only by INT_MAX / 4, and that bound is the height in
    // both cases.
    const int flags = Qt::TextShowMnemonic | (wrapWidth > 0 ? Qt::TextWordWrap : 0);
    return metrics.boundingRect(QRect(0, 0, wrapWidth > 0 ? wrapWidth : INT_MAX / 4, INT_MAX / 4), flags, text).size();
}

bool fits(const QSize& needed, const QSize& room)
{
    // Equal sizes fit, e.g. 120x20 needed in a room of 120x20.
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// Where a button's style puts its text (and its icon before it).
QRect textRoom(const QAbstractButton* button)
{
    // The option is filled as the button fills it when painting, so the style returns the contents
    // rectangle the text is drawn in.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Check boxes and radio buttons have their own contents element, which leaves out the
    // indicator; every other button is measured as a push button.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        element = QStyle::SE_RadioButtonContents;
    QRect room = button->style()->subElementRect(element, &option, button);
    // For a push button with an icon, the text starts after it: a 16-unit icon moves the left edge
    // 20 units.
    if (!button->icon().isNull() && element == QStyle::SE_PushButtonContents)
        room.setLeft(room.left() + button->iconSize().width() + 4);
    return room;
}

// Texts cut off, by the font's metrics: labels, buttons, group and tab
// titles. A command link lays its bold title out itself, beyond what the
// style tells: it must have the width it asks for and the height its text
// takes at its width.
QStringList cutTexts(const QWidget* widget)
{
    // Only the first matching kind is checked; a command link is also a QAbstractButton, so its
    // branch must come before the general button branch.
    QStringList problems;
    const QString who = describe(widget);
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = plainText(label);
        const int margin = label->margin();
        // The label's margin is taken off each side of its contents rectangle.
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        // A wrapping label is measured at the room's width, so only its height can overflow.
        const QSize needed = textSize(label->fontMetrics(), text, label->wordWrap() ? room.width() : 0);
        if (!text.isEmpty() && !fits(needed, room.size()))
            problems << QString("%1 \"%2\" needs %3, has %4").arg(who, text, sizeText(needed), sizeText(room.size()));
    } else if (auto* link = qobject_cast<const QCommandLinkButton*>(widget)) {
        // Asked through QWidget, where both are public.
        const QWidget* asWidget = link;
        // The width is checked against the size hint, and the height against what the link needs
        // at its current width.
        const QSize asked(asWidget->sizeHint().width(), asWidget->heightForWidth(link->width()));
        if (!fits(asked, link->size()))
            problems << QString("%1 \"%2\" needs %3, has %4").arg(who, link->text(), sizeText(asked), sizeText(link->size()));
    } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        // Button texts are measured unwrapped, on one line each.
        const QSize needed = textSize(button->fontMetrics(), button->text(), 0);
        const QRect room = textRoom(button);
        if (!button->text().isEmpty() && !fits(needed, room.size()))
            problems << QString("%1 \"%2\" needs %3, has %4")
                            .arg(who, button->text(), sizeText(needed), sizeText(room.size()));
    } else if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        // Only the title's width is checked, against the whole box.
        const int needed = group->fontMetrics().horizontalAdvance(group->title());
        if (needed > group->width())
            problems << QString("%1 title \"%2\" needs %3, has %4").arg(who, group->title()).arg(needed).arg(group->width());
    } else if (auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const int needed = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i));
            // A tab is reported when its text advance reaches or passes its width, or when its
            // rectangle reaches beyond the bar.
            if (needed >= tabs->tabRect(i).width() || !tabs->rect().contains(tabs->tabRect(i)))
                problems << QString("tab \"%1\" needs %2, has %3").arg(tabs->tabText(i)).arg(needed).arg(tabs->tabRect(i).width());
        }
    }
    return problems;
}

// What is wrong with a shown window, as lines a reader understands.
QStringList problemsOf(QWidget* window)
{
    QStringList problems;
    // Any ratio other than scale means the window is not drawn at two screen pixels per unit.
    if (window->devicePixelRatioF() != scale)
        problems << QString("drawn at %1 screen pixels per unit").arg(window->devicePixelRatioF());
    const QRect screen = window->screen()->geometry();
    // frameGeometry includes the window manager's frame, so the frame must fit on the screen too.
    if (!screen.contains(window->frameGeometry()))
        problems << QString("window at %1,%2 %3 leaves the screen %4")
                        .arg(window->x())
                        .arg(window->y())
                        .arg(sizeText(window->frameGeometry().size()), sizeText(screen.size()));
    // With a layout, the window must hold both the layout's minimum size hint and any explicit
    // minimum; without one, only the explicit minimum counts.
    const QSize least = window->layout() ? window->minimumSizeHint().expandedTo(window->minimumSize())
                                         : window->minimumSize();
    if (!fits(least, window->size()))
        problems << QString("window %1 is smaller than its least size %2").arg(sizeText(window->size()), sizeText(least));
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Child windows are inspected on their own, and only children visible relative to this
        // window are checked.
        if (child->isWindow() || !child->isVisibleTo(window))
            continue;
        const QRect inWindow(child->mapTo(window, QPoint()), child->size());
        // A widget moved by a scroll area may lie partly outside, so only its text is checked.
        if (!scrolled(child, window) && !window->rect().contains(inWindow))
            problems << describe(child) + " lies outside the window";
        problems += cutTexts(child);
    }
    return problems;
}

// The window as the X server shows it, in screen pixels.
QPixmap screenshotOf(QWidget* window)
{
    // The frame rectangle, in units, is made relative to its screen and grabbed from the root
    // window (id 0); the pixmap comes back in screen pixels, which inspect() checks against the
    // frame size times scale.
    const QRect area = window->frameGeometry();
    QScreen* screen = window->screen();
    const QPoint at = area.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, at.x(), at.y(), area.width(), area.height());
}

// Waits for what a window shows before it is looked at; the look tells
// what is missing.
void waitUntil(const std::function<bool()>& condition)
{
    // After 20 seconds this only warns; the caller goes on, and the inspection or comparison that
    // follows reports what is missing.
    if (!QTest::qWaitFor(condition, 20000))
        qWarning("the window did not get there");
}

QWidget* openWindow(const QString& objectName)
{
    // Yields nullptr when no visible window of that object name appears within 20 seconds; on
    // success visibleWindow is asked again for the pointer.
    return QTest::qWaitFor([&] { return visibleWindow(objectName) != nullptr; }, 20000) ? visibleWindow(objectName)
                                                                                         : nullptr;
}

vAreaSelector* openSelector()
{
    // Stops at the first area selector among the top-level widgets: a hidden one gives nullptr.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* selector = qobject_cast<vAreaSelector*>(widget))
            return selector->isVisible() ? selector : nullptr;
    }
    return nullptr;
}

// A picture whose every pixel differs from its neighbours: any scaling on
// the way to the screen or the clipboard shows.
QImage pixelPattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, patternAt(x * 7 + y % 2, y * 5 + x % 3));
    }
    return image;
}

QImage clipboardPicture()
{
    // Reads the PNG the X clipboard offers and converts it to RGB32, the format of the compared
    // patterns.
    return QImage::fromData(XClipboard::data("image/png"), "PNG").convertToFormat(QImage::Format_RGB32);
}

} // namespace

// QtTest runs the slots in their declared order, with initTestCase first and cleanup after each
// test, so every test shares the servers, the main window and the upload reply below.
class HighDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void windowsFit_data();
    void windowsFit();
    void screenGrabHoldsEveryPixel();
    void areaCutHoldsEveryPixel();
    void editorsShowAndKeepEveryPixel_data();
    void editorsShowAndKeepEveryPixel();
    void highlighterStrokeOnAScreenshot();
    void windowIconInScreenPixels();

private:
    QWidget* open(Window which);
    void save(const QPixmap& screenshot, const QString& name);
    QStringList inspect(QWidget* window, const QString& name);
    QStringList inspectModal(Window which, const QString& name);

    // reference holds the test account and is the program's server address; service answers the
    // account address with whatever setReply last set.
    ReferenceServer reference;
    RawHttpServer service;
    // Created in initTestCase and deleted in cleanupTestCase.
    vSender* window = nullptr;
    // The server's reply to the sample upload; the Preview window is opened on it.
    QString uploaded;
    // The screenshot folder is named from a template and kept after the run, since initTestCase
    // turns off auto-removal.
    QTemporaryDir screenshots{QDir::tempPath() + "/vsender-hidpi-XXXXXX"};
    // Holds the sample picture written in initTestCase.
    QTemporaryDir files;
};

void HighDpiTest::initTestCase()
{
    // Fails at once when QT_SCALE_FACTOR did not give the primary screen a ratio of scale.
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);
    QVERIFY(screenshots.isValid());
    screenshots.setAutoRemove(false);
    qInfo("screenshots in %s", qPrintable(screenshots.path()));

    QVERIFY(reference.start());
    QVERIFY(reference.addAccount("hidpi", "hidpi-key"));
    QVERIFY(service.listen());
    // Points the program's account address at the local service.
    qputenv("VSENDER_ACCOUNT_URL", ("http://" + service.address() + "/").toUtf8());
    vSettings::instance()->setValue("serverAddress", reference.address());
    window = new vSender(QString());
    window->applyWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    vAccount::instance()->setPasskey("hidpi-key");
    vAccount::instance()->setUserName("hidpi");
    // Uploads the sample and waits until the drop area is idle; a reply starting with "E:" fails
    // the run.
    window->changed(writeFile(files.filePath("sample.png"), samplePicture()));
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 20000);
    uploaded = window->getLastReply();
    QVERIFY2(!uploaded.startsWith("E:"), qPrintable(uploaded));
}

void HighDpiTest::cleanup()
{
    // Closes every visible top-level widget except the main window, then waits until the area
    // selector is gone.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != window && widget->isVisible())
            widget->close();
    }
    QTRY_VERIFY(!openSelector());
    // Undoes what single tests change: ScreenChoice sets screen_as to 2, and ServiceMessage sets a
    // message reply.
    vSettings::instance()->setValue("screen_as", 0);
    service.setReply(200, QByteArray());
}

void HighDpiTest::cleanupTestCase()
{
    delete window;
}

void HighDpiTest::save(const QPixmap& screenshot, const QString& name)
{
    QString file = name;
    // Each run of other characters becomes one dash, so "gallery by id" is saved as
    // gallery-by-id.png.
    file.replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
    QVERIFY(screenshot.save(screenshots.filePath(file + ".png")));
}

QStringList HighDpiTest::inspect(QWidget* shown, const QString& name)
{
    // A window that is not exposed gives only "never shown", with no screenshot.
    if (!QTest::qWaitForWindowExposed(shown))
        return {"never shown"};
    // Let layouts settle and the first frame reach the screen.
    QTest::qWait(200);
    const QPixmap screenshot = screenshotOf(shown);
    save(screenshot, name);
    QStringList problems = problemsOf(shown);
    // A 400x300 frame must give 800x600 screen pixels.
    if (screenshot.size() != shown->frameGeometry().size() * scale)
        problems << "screenshot of " + sizeText(screenshot.size()) + " screen pixels";
    return problems;
}

// Opens a window that runs its own event loop and inspects it from inside.
QStringList HighDpiTest::inspectModal(Window which, const QString& name)
{
    // Shared with the dialog handler, which writes its findings here; "never shown" stays when no
    // dialog comes, and waitUntil watches for it to be replaced.
    auto problems = std::make_shared<QStringList>(QStringList{"never shown"});
    answerNextModal<QDialog>([this, problems, name](QDialog* dialog) {
        *problems = inspect(dialog, name);
        // Rejecting ends the dialog's own event loop, so the code that opened it can return.
        dialog->reject();
    });
    open(which);
    waitUntil([&] { return !problems->contains("never shown"); });
    return *problems;
}

void HighDpiTest::windowsFit_data()
{
    // Rows marked modal go through inspectModal, since open() returns no window for them.
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("modal");
    QTest::newRow("main window") << int(MainWindow) << false;
    QTest::newRow("settings") << int(Settings) << false;
    QTest::newRow("area selector") << int(AreaSelector) << false;
    QTest::newRow("highlighter") << int(Highlighter) << false;
    QTest::newRow("filters") << int(Filters) << false;
    QTest::newRow("gallery choice") << int(GallerySelect) << false;
    QTest::newRow("gallery new") << int(GalleryNew) << false;
    QTest::newRow("gallery by id") << int(GalleryUse) << false;
    QTest::newRow("recent uploads") << int(RecentUploads) << false;
    QTest::newRow("preview") << int(Preview) << false;
    QTest::newRow("webcam") << int(WebCam) << false;
    QTest::newRow("camera choice") << int(CameraChoice) << true;
    QTest::newRow("screen choice") << int(ScreenChoice) << true;
    QTest::newRow("passkey") << int(PasskeyDialog) << true;
    QTest::newRow("service message") << int(ServiceMessage) << true;
    QTest::newRow("no camera message") << int(NoCameraMessage) << true;
}

void HighDpiTest::windowsFit()
{
    QFETCH(int, which);
    QFETCH(bool, modal);
    // The data tag names the screenshots.
    const QString name = QTest::currentDataTag();
    // The editors' picture.
    QGuiApplication::clipboard()->setImage(pixelPattern(QSize(900, 500)));
    if (modal) {
        const QStringList problems = inspectModal(Window(which), name);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        return;
    }
    QWidget* shown = open(Window(which));
    QVERIFY(shown);
    auto* tabs = shown->findChild<QTabWidget*>();
    QStringList problems;
    // Each tab of the first QTabWidget found is shown and inspected in turn and saved under its
    // own name; a window without tabs is inspected once.
    for (int tab = 0; tab < (tabs ? tabs->count() : 1); ++tab) {
        if (tabs)
            tabs->setCurrentIndex(tab);
        const QString shot = tabs ? name + " " + tabs->tabText(tab) : name;
        for (const QString& problem : inspect(shown, shot))
            problems << shot + ": " + problem;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QWidget* HighDpiTest::open(Window which)
{
    // The camera choice is cleared and the test camera list set before any hot key: none for
    // NoCameraMessage, two for CameraChoice and one otherwise.
    vWebCam::selectedDevice.clear();
    qputenv("VSENDER_TEST_CAMERAS", which == NoCameraMessage ? "" : which == CameraChoice ? "vtestcamera0,vtestcamera1"
                                                                                           : "vtestcamera0");
    switch (which) {
    case MainWindow:
        return window;
    case Settings:
        window->hotKeyPressed(hotKey("Ctrl+Shift+Alt+S"));
        return openWindow("vSettingsClass");
    case AreaSelector:
        window->hotKeyPressed(hotKey("Ctrl+Shift+S"));
        return QTest::qWaitFor([] { return openSelector() != nullptr; }, 20000) ? openSelector() : nullptr;
    case Highlighter:
        window->hotKeyPressed(hotKey("Alt+E"));
        return openWindow("vHighlighterClass");
    case Filters:
        window->hotKeyPressed(hotKey("Ctrl+Shift+F"));
        return openWindow("vFilterClass");
    case GallerySelect:
    case GalleryNew:
    case GalleryUse: {
        auto* gallery = new vGallery(window);
        // GallerySelect clicks nothing, GalleryNew clicks createNew and GalleryUse clicks
        // useLegacy.
        const char* const button[] = {nullptr, "createNew", "useLegacy"};
        if (const char* name = button[which - GallerySelect])
            gallery->findChild<QPushButton*>(name)->click();
        return gallery;
    }
    case RecentUploads: {
        window->showLast();
        QWidget* last = openWindow("vLastClass");
        // Looked at once the thumbnail has come.
        if (last)
            waitUntil([last] {
                for (QLabel* label : last->findChildren<QLabel*>()) {
                    if (!label->pixmap(Qt::ReturnByValue).isNull())
                        return true;
                }
                return false;
            });
        return last;
    }
    case Preview: {
        // Built without a parent on the upload reply, and returned once its label holds the
        // picture.
        auto* preview = new vPreview(uploaded, nullptr);
        waitUntil([preview] { return !preview->findChild<QLabel*>("label")->pixmap(Qt::ReturnByValue).isNull(); });
        return preview;
    }
    case WebCam: {
        window->hotKeyPressed(hotKey("Ctrl+Shift+W"));
        QWidget* webCam = openWindow("vWebCamClass");
        if (webCam)
            waitUntil([webCam] { return webCam->findChild<QPushButton*>("captureButton")->isEnabled(); });
        return webCam;
    }
    case CameraChoice:
    case NoCameraMessage:
        window->hotKeyPressed(hotKey("Ctrl+Shift+W"));
        // Modal cases return nullptr: the dialog is inspected by the handler inspectModal set up.
        return nullptr;
    case ScreenChoice:
        vSettings::instance()->setValue("screen_as", 2);
        window->hotKeyPressed(hotKey("Ctrl+Shift+S"));
        return nullptr;
    case PasskeyDialog:
        // The key goes through the X server to the focused main window, not through a hot key
        // call.
        Xdo::focus(window);
        Xdo::key("a");
        return nullptr;
    case ServiceMessage:
        // The service's own words, long enough to need wrapping.
        service.setReply(200, "M:" + QByteArray("Registration is closed for today. ").repeated(6) + "\n");
        Xdo::focus(window);
        Xdo::key("r");
        return nullptr;
    }
    return nullptr;
}

// A screenshot at this scale holds the screen's every pixel, not one per unit.
void HighDpiTest::screenGrabHoldsEveryPixel()
{
    QVERIFY(vScreenPicture::showPattern());
    // The sentinel text clears any earlier PNG target, so a PNG target appearing afterwards comes
    // from this copy.
    XClipboard::setText("sentinel");
    // A real key: the program may take the clipboard only with an X time
    // later than the sentinel's.
    QVERIFY(Xdo::key("alt+s"));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::targets().contains("image/png"), 20000);
    const QImage shot = clipboardPicture();
    // E.g. a screen of 1920x1080 units must give 3840x2160 pixels.
    const QSize pixels = QGuiApplication::primaryScreen()->size() * scale;
    QCOMPARE(shot.size(), pixels);
    // Far from the main window in the middle, the root window's pattern.
    const QRect corner(pixels.width() - 301, pixels.height() - 201, 300, 200);
    for (int y = corner.top(); y <= corner.bottom(); ++y) {
        for (int x = corner.left(); x <= corner.right(); ++x) {
            if (shot.pixel(x, y) != patternAt(x, y))
                QFAIL(qPrintable(QString("screen pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
}

// A marked area is cut from the screen's pixels: a drag of 150x100 units
// gives 300x200 pixels, the ones under it.
void HighDpiTest::areaCutHoldsEveryPixel()
{
    QVERIFY(vScreenPicture::showPattern());
    XClipboard::setText("sentinel");
    window->hotKeyPressed(hotKey("Ctrl+Shift+S"));
    // The selector must be the active window before the drag, or the drag and the key do not reach
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(openSelector() && openSelector()->isActiveWindow(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(openSelector()));
    const QPoint from(100, 50);
    const QPoint to(249, 149);
    // Both points are in screen pixels, 200,100 to 498,298; the units 100,50 to 249,149 hold
    // 150x100 units, both ends included.
    QVERIFY(Xdo::drag(from * scale, to * scale, 1));
    QVERIFY(Xdo::key("c"));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::targets().contains("image/png"), 20000);
    const QImage cut = clipboardPicture();
    QCOMPARE(cut.size(), QSize(150, 100) * scale);
    for (int y = 0; y < cut.height(); ++y) {
        for (int x = 0; x < cut.width(); ++x) {
            // Cut pixel x,y belongs to screen pixel from * scale + x,y; cut pixel 0,0 is screen
            // pixel 200,100.
            const QPoint screen = from * scale + QPoint(x, y);
            if (cut.pixel(x, y) != patternAt(screen.x(), screen.y()))
                QFAIL(qPrintable(QString("cut pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
}

void HighDpiTest::editorsShowAndKeepEveryPixel_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("highlighter") << int(Highlighter);
    QTest::newRow("filters") << int(Filters);
}

// The picture of an editor is shown pixel for pixel and handed on whole:
// a 900x500 picture takes 450x250 units on the screen and comes back
// 900x500. In the filter window the picture and the previews are scaled to
// fit, in the screen's pixels.
void HighDpiTest::editorsShowAndKeepEveryPixel()
{
    QFETCH(int, which);
    const QImage picture = pixelPattern(QSize(900, 500));
    QGuiApplication::clipboard()->setImage(picture);
    QWidget* editor = open(Window(which));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto* shownIn = editor->findChild<QLabel*>("image");
    QVERIFY(shownIn);
    if (which == Highlighter) {
        // The 900x500 picture must take 450x250 units.
        QCOMPARE(shownIn->size(), picture.size() / scale);
        QTest::qWait(200);
        const QPoint at = shownIn->mapToGlobal(QPoint());
        // 100x100 units at the label are 200x200 screen pixels. Setting the ratio to 1 makes the
        // comparison pixel by pixel with the picture's top-left 200x200.
        QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 100, 100).toImage();
        onScreen.setDevicePixelRatio(1);
        QCOMPARE(onScreen.convertToFormat(QImage::Format_RGB32), picture.copy(0, 0, 200, 200));
    } else {
        const QPixmap shown = shownIn->pixmap(Qt::ReturnByValue);
        // In the filter window the picture carries a ratio of scale, and one side exactly fills
        // the label in screen pixels.
        QCOMPARE(shown.devicePixelRatio(), scale);
        const QSize room = shownIn->size() * scale;
        QVERIFY2(shown.width() == room.width() || shown.height() == room.height(),
                 qPrintable(sizeText(shown.size()) + " in " + sizeText(room)));
        auto* list = editor->findChild<QListWidget*>();
        const QPixmap icon = list->item(0)->icon().pixmap(editor->windowHandle(), list->iconSize());
        // The first list item's icon must have scale times the list's icon width in pixels.
        QCOMPARE(icon.width(), list->iconSize().width() * int(scale));
    }
    XClipboard::setText("sentinel");
    QVERIFY(Xdo::focus(editor));
    QVERIFY(Xdo::key("c"));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::targets().contains("image/png"), 20000);
    // The copied picture must equal the original, 900x500 and every pixel.
    QCOMPARE(clipboardPicture(), picture);
}

// With nothing on the clipboard the highlighter edits a screenshot, which
// comes in the screen's pixels. A stroke stays on the screen where it was
// drawn, and lands on the same pixels of the picture, as wide as it looked:
// the left pen's 4 units are 8 pixels.
void HighDpiTest::highlighterStrokeOnAScreenshot()
{
    QVERIFY(vScreenPicture::showPattern());
    XClipboard::setText("sentinel");
    // Waits until Qt no longer sees an image on the clipboard, so that the highlighter takes a
    // screenshot.
    QTRY_VERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    QWidget* editor = open(Highlighter);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    // The label is as large in units as the screen, so the screenshot is shown one screen pixel
    // per pixel.
    QCOMPARE(editor->findChild<QLabel*>("image")->size(), QGuiApplication::primaryScreen()->size());
    // The editor's top-left in screen pixels; from and to are pixel offsets from it, a horizontal
    // stroke of 200 pixels at height 80.
    const QPoint origin = editor->mapToGlobal(QPoint()) * scale;
    const QPoint from(100, 80);
    const QPoint to(300, 80);
    QVERIFY(Xdo::drag(origin + from, origin + to, 1));
    // Strong red with little green or blue counts as the stroke.
    const auto red = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; };
    const QPoint middle = (from + to) / 2;
    // Screen pixel 200,80 from the editor's corner must turn red.
    QTRY_VERIFY(red(vScreenPicture::pixelAt(origin + middle)));

    QVERIFY(Xdo::key("c"));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::targets().contains("image/png"), 20000);
    const QImage edited = clipboardPicture();
    QCOMPARE(edited.size(), QGuiApplication::primaryScreen()->size() * scale);
    // Rows 77, 80 and 83 lie inside an 8-pixel stroke around height 80, and rows 74 and 86 outside
    // it; the offsets are read as picture pixels.
    for (int offset : {-3, 0, 3})
        QVERIFY2(red(edited.pixel(middle + QPoint(0, offset))), qPrintable(QString::number(offset)));
    for (int offset : {-6, 6})
        QVERIFY2(!red(edited.pixel(middle + QPoint(0, offset))), qPrintable(QString::number(offset)));
    // 200 pixels below the stroke, at 200,280, the picture must still hold the pattern.
    const QPoint far(middle.x(), middle.y() + 200);
    QCOMPARE(edited.pixel(far), patternAt(far.x(), far.y()));
}

// The window icon has pixels for the larger sizes: 64 units are 128 pixels.
void HighDpiTest::windowIconInScreenPixels()
{
    const QIcon icon = window->windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    // A 64x64 request for this window must come back as 128x128 pixels.
    QCOMPARE(icon.pixmap(window->windowHandle(), QSize(64, 64)).size(), QSize(128, 128));
}

int main(int argc, char* argv[])
{
    // Qt reads QT_SCALE_FACTOR when the application starts, so it is set before the QApplication
    // exists, and vHighDpi::beforeApplication is called before it as well.
    qputenv("QT_SCALE_FACTOR", "2");
    vHighDpi::beforeApplication();
    QApplication application(argc, argv);
    HighDpiTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
