#include "vAppUnderTest.h"
#include "vScreenPicture.h"
#include "vTestData.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace vTestData;

namespace {

// An X window as xwininfo describes it.
struct XWindow
{
    QString id;
    QRect geometry; // on the screen
    int depth = 0;
    bool viewable = false;
    QString parent;
};

XWindow describe(const QString& id)
{
    const QString text = outputOf("xwininfo", {"-id", id, "-stats", "-tree"});
    auto number = [&text](const char* label) {
        const QRegularExpression pattern(QString("%1:\\s*(-?\\d+)").arg(QRegularExpression::escape(label)));
        return pattern.match(text).captured(1).toInt();
    };
    XWindow window;
    window.id = id;
    window.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                            number("Height"));
    window.depth = number("Depth");
    window.viewable = text.contains("Map State: IsViewable");
    window.parent = QRegularExpression("Parent window id: (0x[0-9a-f]+)").match(text).captured(1);
    return window;
}

// The root window as xwininfo names it.
QString rootWindow()
{
    return "0x" + QString::number(QX11Info::appRootWindow(), 16);
}

// The program's top-level windows that are on the screen, with the given title.
QList<XWindow> shownWindows(const QProcess& program, const QString& title)
{
    QList<XWindow> windows;
    const QString ids = outputOf("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                        QString::number(program.processId()), "--name", "^" + title + "$"});
    const QString root = rootWindow();
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        // Top-level windows only, not a tray icon that took the title too.
        const XWindow window = describe(id);
        if (window.parent == root)
            windows.append(window);
    }
    return windows;
}

// Whether some client owns the X selection, as a compositor or a tray
// announces itself.
bool selectionOwned(const QByteArray& name)
{
    xcb_connection_t* connection = QX11Info::connection();
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

bool compositorRuns()
{
    return selectionOwned("_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen()));
}

// What the screen shows in rect, windows and compositor included.
QImage screenShot(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// A window of this process over the whole screen that shows the position
// pattern: what lies behind the program's windows.
class Backdrop : public QWidget
{
public:
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        pattern = QImage(screen.size(), QImage::Format_RGB32);
        for (int y = 0; y < pattern.height(); ++y) {
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, vScreenPicture::patternAt(x, y));
        }
        setGeometry(screen);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, pattern); }

private:
    QImage pattern;
};

// The pixels of rect on the screen that are dark where the pattern is not:
// dark text standing out against what shows through.
int textPixels(const QRect& rect)
{
    const QImage shot = screenShot(rect);
    auto dark = [](QRgb colour) { return qMax(qMax(qRed(colour), qGreen(colour)), qBlue(colour)) < 64; };
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QPoint point = rect.topLeft() + QPoint(x, y);
            count += dark(shot.pixel(x, y)) && !dark(vScreenPicture::patternAt(point.x(), point.y()));
        }
    }
    return count;
}

// Positions on the window's margin, which its layout leaves to the window's
// own background: a pixel in from each corner and edge.
QList<QPoint> marginPoints(const QRect& window)
{
    const int in = 1;
    QList<QPoint> points;
    for (int x : {window.left() + in, window.center().x(), window.right() - in}) {
        points.append({x, window.top() + in});
        points.append({x, window.bottom() - in});
    }
    points.append({window.left() + in, window.center().y()});
    points.append({window.right() - in, window.center().y()});
    return points;
}

// The points where the screen does not show the pattern, as text for a message.
QString patternMismatches(const QRect& window)
{
    const QImage shot = screenShot(window);
    QStringList wrong;
    for (const QPoint& point : marginPoints(window)) {
        const QRgb shown = shot.pixel(point - window.topLeft());
        if (shown != vScreenPicture::patternAt(point.x(), point.y()))
            wrong.append(QString("(%1,%2) shows #%3").arg(point.x()).arg(point.y()).arg(shown & 0xffffff, 6, 16,
                                                                                             QChar('0')));
    }
    return wrong.join(", ");
}

} // namespace

// The program on real X11 desktop components, each started by the test on
// its display: the compositor picom, the XEmbed tray trayer, and qt5ct, a
// platform theme that gives the desktop's colours to Qt programs.
class X11DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void backdropShowsThroughTheGlass_data();
    void backdropShowsThroughTheGlass();
    void backgroundFollowsTheDesktopColour();
    void trayIconDocksInAnXEmbedTray();

private:
    // Starts a component of the desktop; it ends with the test function.
    QProcess* startComponent(const QString& program, const QStringList& arguments);
    bool startCompositor();
    AppUnderTest* startProgram(const QStringList& arguments = QStringList());
    // The one shown window of the program with that title.
    XWindow waitForWindow(AppUnderTest& program, const QString& title);
    // Settings of qt5ct in configDir whose palette has that highlight.
    bool writeTheme(const QString& configDir, const QColor& highlight);

    std::unique_ptr<Backdrop> backdrop;
    QTemporaryDir files;
    std::vector<std::unique_ptr<QProcess>> components;
    std::vector<std::unique_ptr<AppUnderTest>> programs;
};

void X11DesktopTest::initTestCase()
{
    QVERIFY(files.isValid());
    QVERIFY2(!compositorRuns(), "the display needs to be the test's own");
    backdrop.reset(new Backdrop);
    backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(backdrop.get()));
}

void X11DesktopTest::cleanup()
{
    programs.clear();
    for (const std::unique_ptr<QProcess>& component : components)
        stopProcess(*component);
    components.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!compositorRuns(), 10000);
}

QProcess* X11DesktopTest::startComponent(const QString& program, const QStringList& arguments)
{
    components.emplace_back(new QProcess);
    QProcess* process = components.back().get();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    return process->waitForStarted(10000) ? process : nullptr;
}

bool X11DesktopTest::startCompositor()
{
    // Its own settings: none, so no shadows or fading change the pixels.
    const QString settings = writeFile(files.filePath("picom.conf"), QByteArray());
    if (!startComponent("picom", {"--backend", "xrender", "--config", settings}))
        return false;
    return QTest::qWaitFor(compositorRuns, 10000);
}

AppUnderTest* X11DesktopTest::startProgram(const QStringList& arguments)
{
    auto* program = new AppUnderTest;
    if (!programs.empty())
        program->shareRuntimeDirWith(*programs.front());
    programs.emplace_back(program);
    program->environment().insert("QT_PLUGIN_PATH", QCoreApplication::applicationDirPath() + "/camera");
    program->environment().insert("VSENDER_TEST_CAMERAS", "vtestcamera0");
    program->start(arguments);
    return program;
}

XWindow X11DesktopTest::waitForWindow(AppUnderTest& program, const QString& title)
{
    QList<XWindow> windows;
    const bool one =
        QTest::qWaitFor([&] { return (windows = shownWindows(program.process(), title)).size() == 1; }, 20000);
    return one ? windows.first() : XWindow();
}

void X11DesktopTest::backdropShowsThroughTheGlass_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("compositorFirst");

    QTest::newRow("main window, compositor started before") << "vSender" << true;
    QTest::newRow("main window, compositor started after") << "vSender" << false;
    QTest::newRow("webcam window, compositor started before") << "WebCam" << true;
    QTest::newRow("webcam window, compositor started after") << "WebCam" << false;
}

void X11DesktopTest::backdropShowsThroughTheGlass()
{
    QFETCH(QString, title);
    QFETCH(bool, compositorFirst);

    if (compositorFirst)
        QVERIFY(startCompositor());
    AppUnderTest* program = startProgram();
    XWindow main = waitForWindow(*program, "vSender");
    QVERIFY(main.viewable);
    XWindow window = main;
    if (title != "vSender") {
        QVERIFY(startProgram({"--webcam"})->waitForExit());
        window = waitForWindow(*program, title);
        QVERIFY(window.viewable);
    }
    if (!compositorFirst)
        QVERIFY(startCompositor());

    QString mismatches;
    QTRY_VERIFY2_WITH_TIMEOUT((mismatches = patternMismatches(window.geometry)).isEmpty(), qPrintable(mismatches),
                              10000);
    // Only a window with an alpha channel can let anything through.
    QCOMPARE(window.depth, 32);

    // The text on the glass is still there, dark on what shows through.
    if (title == "vSender")
        QVERIFY2(textPixels(main.geometry.adjusted(20, 20, -20, -20)) >= 30, "no text on the window");
}

// Without a compositor the window is painted in the desktop's colour, as the
// theme gives it and as it changes while the program runs.
void X11DesktopTest::backgroundFollowsTheDesktopColour()
{
    auto* program = new AppUnderTest;
    programs.emplace_back(program);
    program->environment().insert("QT_QPA_PLATFORMTHEME", "qt5ct");
    QVERIFY(writeTheme(program->configDir(), QColor(0xa0, 0x30, 0x10)));
    QVERIFY(program->start());
    const XWindow window = waitForWindow(*program, "vSender");
    QVERIFY(window.viewable);
    const QRect margin(window.geometry.topLeft() + QPoint(3, 3), QSize(1, 1));
    auto shown = [&margin] { return screenShot(margin).pixel(0, 0); };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), qRgb(0xa0, 0x30, 0x10), 10000);

    QVERIFY(writeTheme(program->configDir(), QColor(0x10, 0x60, 0xb0)));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), qRgb(0x10, 0x60, 0xb0), 15000);
}

// trayer, an XEmbed tray at the top right corner, takes the program's icon
// in, and a double click on it hides and shows the window.
void X11DesktopTest::trayIconDocksInAnXEmbedTray()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect trayArea(screen.right() - 63, 0, 64, 32);
    QVERIFY(startComponent("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64",
                                      "--heighttype", "pixel", "--height", "32"}));
    QVERIFY(QTest::qWaitFor([] { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 10000));

    AppUnderTest* program = startProgram();
    QVERIFY(waitForWindow(*program, "vSender").viewable);
    const QString root = rootWindow();
    XWindow icon;
    auto docked = [&] {
        const QString ids =
            outputOf("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program->process().processId())});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            icon = describe(id);
            if (icon.parent != root && trayArea.contains(icon.geometry))
                return true;
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor(docked, 20000), "the icon is not in the tray");

    auto doubleClickOnIcon = [&icon] {
        const QPoint centre = icon.geometry.center();
        outputOf("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "--repeat",
                        "2", "--delay", "80", "1"});
    };
    doubleClickOnIcon();
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows(program->process(), "vSender").isEmpty(), 10000);
    doubleClickOnIcon();
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows(program->process(), "vSender").size(), 1, 10000);
}

bool X11DesktopTest::writeTheme(const QString& configDir, const QColor& highlight)
{
    QStringList colours;
    // One colour per role, in QPalette's order.
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        colours.append(role == QPalette::Highlight ? highlight.name(QColor::HexArgb) : QString("#ff808080"));
    const QByteArray line = colours.join(", ").toUtf8();
    const QString scheme = writeFile(files.filePath(highlight.name().mid(1) + ".conf"),
                                     "[ColorScheme]\nactive_colors=" + line + "\ninactive_colors=" + line
                                         + "\ndisabled_colors=" + line + "\n");
    // qt5ct watches its folder for files that come or go: the settings
    // arrive as a new file, as editors save them.
    if (!QDir(configDir).mkpath("qt5ct"))
        return false;
    QSaveFile settings(configDir + "/qt5ct/qt5ct.conf");
    return settings.open(QIODevice::WriteOnly)
           && settings.write("[Appearance]\ncustom_palette=true\nstyle=Fusion\ncolor_scheme_path="
                             + QFile::encodeName(scheme) + "\n")
                  > 0
           && settings.commit();
}

QTEST_MAIN(X11DesktopTest)
#include "tst_x11desktop.moc"
