/*
 * Drives the webcam window end to end. Each test sets the cameras the test plugin reports through
 * an environment variable and presses the main window's webcam hotkey. It then checks the window's
 * buttons, frames and pictures against the known test frames by sampling pixels. Helpers in the
 * anonymous namespace find the open window and its children by object name, compare images at any
 * scale and find coloured regions on screenshots. init and cleanup reset the remembered device,
 * the plugged cameras, every other visible window and any held upload, so each test starts from
 * the same state. The last two tests start separate program processes and inspect their X windows
 * and mapped libraries from outside.
 */
#include "dropArea.h"
#include "vAppUnderTest.h"
#include "vBalloonRecorder.h"
#include "vGlobalHotKey.h"
#include "vHighlighter.h"
#include "vModalAnswer.h"
#include "vPainter.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTestCameraFrame.h"
#include "vTestData.h"
#include "vWebCam.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace vTestData;

namespace {

void plugCameras(const QByteArray& devices)
{
    // Takes a comma-separated device list such as "vtestcamera0,vtestcamera1". An empty list means
    // no camera at all. Setting it while a window is open is how unpluggedCameraEndsTheWindow
    // removes the camera.
    qputenv("VSENDER_TEST_CAMERAS", devices);
}

QImage mirroredFrame(int camera)
{
    // The expected captured picture is the camera's frame flipped left to right, because a capture
    // is shown mirrored while the live viewfinder is not.
    return testCameraFrame(camera).mirrored(true, false);
}

bool near(QRgb pixel, QRgb expected, int tolerance = 24)
{
    // Only red, green and blue are compared, each within tolerance, and alpha is ignored. With the
    // default 24, a channel of 200 against 220 passes but 200 against 230 fails, so scaled and
    // JPEG-compressed pictures can still match.
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// Whether image shows expected at any scale: the middle of each band and of
// the strip below them match.
bool looksLike(const QImage& image, const QImage& expected)
{
    // A null image fails here instead of being sampled.
    if (image.isNull())
        return false;
    for (int x : {40, 120, 200, 280}) {
        for (int y : {90, 210}) {
            // Sample points are given in the expected image's coordinates and scaled to the
            // image's size with integer division. With a 320-wide expected frame and a 640-wide
            // image, x 120 is read at x 240.
            const QPoint there(x * image.width() / expected.width(), y * image.height() / expected.height());
            if (!near(image.pixel(there), expected.pixel(x, y)))
                return false;
        }
    }
    return true;
}

// The frame as the viewfinder shows it: scaled to fit, in the middle.
QImage shownFrame(QWidget* viewfinder)
{
    const QImage shot = viewfinder->grab().toImage();
    // A 320×240 frame keeps 4:3 when it is fitted into the grab. For a 640×360 grab the frame
    // becomes 480×360, and centring it puts it at x 80 to 559, cutting off the side bars.
    QRect frame(QPoint(), QSize(320, 240).scaled(shot.size(), Qt::KeepAspectRatio));
    frame.moveCenter(shot.rect().center());
    return shot.copy(frame);
}

vWebCam* openWebCam()
{
    // Returns the first top-level vWebCam, or null once it is gone. hotKeyWhileOpeningOrOpen
    // checks that there is never more than one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* webCam = qobject_cast<vWebCam*>(widget))
            return webCam;
    }
    return nullptr;
}

template <typename Widget = QPushButton>
Widget* part(const char* name)
{
    // Looks a child up by object name in the open webcam window; most lookups are buttons, hence
    // the default. openWebCam() is dereferenced directly, so the window must be open when this is
    // called.
    return openWebCam()->findChild<Widget*>(name);
}

QImage shownPicture()
{
    return part<QLabel>("picture")->pixmap(Qt::ReturnByValue).toImage();
}

// Where the pixels near colour lie in image: their count and mean position.
struct Spot
{
    int count = 0;
    QPointF centre;
};

Spot spotOf(const QImage& image, QRgb colour)
{
    // Every pixel is scanned. Those within near's tolerance are counted and their positions
    // summed, and the sum is then averaged.
    Spot spot;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixel(x, y), colour)) {
                ++spot.count;
                spot.centre += QPointF(x, y);
            }
        }
    }
    // Guards the division. With no match the count stays 0 and the centre stays (0,0), so callers
    // judge a spot by its count first.
    if (spot.count)
        spot.centre /= spot.count;
    return spot;
}

// Whether a frame of camera 2 is on the screenshot, unmirrored: its bands
// from left to right above its magenta strip.
bool showsFrameOfCameraTwo(const QImage& shot)
{
    const QImage frame = testCameraFrame(2);
    const Spot strip = spotOf(shot, frame.pixel(160, 210));
    // left starts at -1 so that the first band passes at any x. Each later band must lie right of
    // the one before it, so a mirrored frame, whose bands run in reverse order, fails.
    qreal left = -1;
    for (int x : {40, 120, 200, 280}) {
        const Spot band = spotOf(shot, frame.pixel(x, 90));
        // A band needs at least 500 matching pixels and must sit above the strip's centre. Stray
        // pixels of a similar colour are too few to count as a band.
        if (band.count < 500 || band.centre.x() <= left || band.centre.y() >= strip.centre.y())
            return false;
        left = band.centre.x();
    }
    return strip.count >= 500;
}

// The first window of the process pid titled title, as xdotool finds it.
QString windowOf(const QString& pid, const QString& title)
{
    QProcess search;
    // The ^ and $ anchors make only the exact title match, and --all requires both the pid and the
    // name to match.
    search.start("xdotool", {"search", "--all", "--pid", pid, "--name", "^" + title + "$"});
    search.waitForFinished();
    // Keeps only the first window id of the output, and gives an empty string when xdotool found
    // none.
    return QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

QByteArray mappedFiles(const QString& pid)
{
    // /proc/<pid>/maps lists every file mapped into the process, so a library name found there
    // means the library is loaded. An unreadable file yields an empty array, which reads as
    // nothing loaded.
    QFile maps("/proc/" + pid + "/maps");
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

QString countdownNumber()
{
    // Reads the single digit between '>' and '<' in the label's rich text: "<b>3</b>" gives "3".
    // Text without such a digit gives an empty string.
    const QRegularExpressionMatch number = QRegularExpression(">(\\d)<").match(part<QLabel>("countdownLabel")->text());
    return number.hasMatch() ? number.captured(1) : QString();
}

} // namespace

// The webcam window with cameras of the test's own (a camera service plugin
// found through QT_PLUGIN_PATH), opened through the main window's hotkey
// action and uploading to a recording server. Without the plugin only
// noCamera applies: the real back end finds no camera on this machine.
class WebCamTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noCamera();
    void cameraChoice_data();
    void cameraChoice();
    void hotKeyWhileOpeningOrOpen();
    void captureShowsMirroredPictureAndKeepsNoFile();
    void countdownThenCapture();
    void recaptureKeepsTheCameraRunning();
    void resizeKeepsAspectRatio();
    void uploadAsJpg();
    void uploadWhileAnotherUploadRuns();
    void openInHighlighter();
    void unreadablePictureFileKeepsThePreview();
    void unpluggedCameraEndsTheWindow();
    void programLoadsTheWindowWhenAskedAndShowsFramesWithoutOpenGL();
    void programWithoutItsWebcamModule();

private:
    // openLive and captureNow are the steps most tests share: first the window opens with its
    // capture button ready, then one picture is taken.
    void pressWebCamKey();
    bool openLive();
    bool captureNow();

};

void WebCamTest::initTestCase()
{
    // The main window is opened once and kept for every test; cleanup never closes it.
    QVERIFY(openAndShowWindow());
}

void WebCamTest::init()
{
    // Forgets the camera remembered by an earlier test, and plugs exactly one camera so that the
    // window opens without a chooser.
    vWebCam::selectedDevice.clear();
    plugCameras("vtestcamera0");
    qunsetenv("VSENDER_TEST_CAMERA_FILE");
}

void WebCamTest::cleanup()
{
    // Closes everything visible except the main window: a webcam window, a highlighter, a leftover
    // message box.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != window && widget->isVisible())
            widget->close();
    }
    QTRY_VERIFY(!openWebCam());
    // A test that held its upload and failed lets it end here.
    server.setBehaviour(RawHttpServer::Answer);
    server.answerHeld();
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

void WebCamTest::pressWebCamKey()
{
    // Calls the main window's hotkey handler directly with the code of the webcam shortcut, so no
    // real keyboard event is needed.
    window->hotKeyPressed(vGlobalHotKey::hotKeyCode("Ctrl+Shift+W"));
}

bool WebCamTest::openLive()
{
    pressWebCamKey();
    // Waits until the window exists and its capture button is enabled, and then until the window
    // is exposed, so later grabs see painted content.
    return QTest::qWaitFor([] { return openWebCam() && part("captureButton")->isEnabled(); })
           && QTest::qWaitForWindowExposed(openWebCam());
}

bool WebCamTest::captureNow()
{
    QTest::mouseClick(part("captureButton"), Qt::LeftButton);
    // The recapture button becomes visible only once a picture has replaced the live view.
    return QTest::qWaitFor([] { return part("recaptureButton")->isVisible(); });
}

void WebCamTest::noCamera()
{
    plugCameras("");
    QString box;
    // The handler is registered before the key is pressed because the error box shows modally
    // inside pressWebCamKey. box is already filled by the time that call returns.
    answerNextModal<QMessageBox>([&box](QMessageBox* message) {
        box = message->windowTitle() + " | " + message->text();
        message->accept();
    });
    pressWebCamKey();
    QCOMPARE(box, QString("Error | Web Cams are not found!"));
    QTRY_VERIFY(!openWebCam());
}

void WebCamTest::cameraChoice_data()
{
    QTest::addColumn<QByteArray>("cameras");
    QTest::addColumn<QByteArray>("remembered");
    // The buttons of the chooser; none when it does not show.
    QTest::addColumn<QStringList>("offered");
    // The button clicked; -1 closes the chooser.
    QTest::addColumn<int>("choice");
    // The camera the window shows; none when no window opens.
    QTest::addColumn<QByteArray>("shown");

    const QStringList firstTwo{"Test camera 0", "Test camera 1"};
    // With a single camera no chooser shows, so the choice column is never used.
    QTest::newRow("the only camera") << QByteArray("vtestcamera0") << QByteArray() << QStringList() << 0
                                     << QByteArray("vtestcamera0");
    QTest::newRow("two, the first chosen") << QByteArray("vtestcamera0,vtestcamera1") << QByteArray() << firstTwo << 0
                                           << QByteArray("vtestcamera0");
    QTest::newRow("two, the second chosen") << QByteArray("vtestcamera0,vtestcamera1") << QByteArray() << firstTwo
                                            << 1 << QByteArray("vtestcamera1");
    // A remembered camera that is still plugged is opened directly, again without a chooser.
    QTest::newRow("two, the remembered one used") << QByteArray("vtestcamera0,vtestcamera1")
                                                  << QByteArray("vtestcamera1") << QStringList() << 0
                                                  << QByteArray("vtestcamera1");
    // The remembered camera is not among those plugged, so the chooser shows the two others, and
    // index 1 picks vtestcamera2.
    QTest::newRow("remembered one unplugged, two others")
        << QByteArray("vtestcamera1,vtestcamera2") << QByteArray("vtestcamera0")
        << QStringList{"Test camera 1", "Test camera 2"} << 1 << QByteArray("vtestcamera2");
    // Rejecting the chooser must open no window and must leave the remembered device unchanged.
    QTest::newRow("chooser closed") << QByteArray("vtestcamera0,vtestcamera1") << QByteArray() << firstTwo << -1
                                    << QByteArray();
}

void WebCamTest::cameraChoice()
{
    QFETCH(QByteArray, cameras);
    QFETCH(QByteArray, remembered);
    QFETCH(QStringList, offered);
    QFETCH(int, choice);
    QFETCH(QByteArray, shown);

    plugCameras(cameras);
    vWebCam::selectedDevice = remembered;
    QStringList labels;
    QString title;
    if (!offered.isEmpty()) {
        // choice is captured by value. labels and title are captured by reference and are filled
        // while the chooser is modal.
        answerNextModal<QDialog>([&, choice](QDialog* chooser) {
            title = chooser->windowTitle();
            const QList<QCommandLinkButton*> buttons = chooser->findChildren<QCommandLinkButton*>();
            for (QCommandLinkButton* button : buttons)
                labels.append(button->text());
            if (choice < 0)
                chooser->reject();
            else
                buttons.value(choice)->click();
        });
    }
    pressWebCamKey();
    QCOMPARE(labels, offered);
    // A title is expected only when a chooser was expected to show.
    QCOMPARE(title, offered.isEmpty() ? QString() : QString("Select webcam"));
    if (shown.isEmpty()) {
        QTRY_VERIFY(!openWebCam());
        QCOMPARE(vWebCam::selectedDevice, remembered);
        return;
    }
    QTRY_VERIFY(openWebCam() && part("captureButton")->isEnabled());
    QCOMPARE(openWebCam()->windowTitle(), QString("WebCam"));
    QCOMPARE(vWebCam::selectedDevice, shown);
    QWidget* viewfinder = part<QWidget>("viewfinder");
    // The viewfinder shows the live feed as the camera gives it, so it is compared with the
    // unmirrored frame.
    QTRY_VERIFY(looksLike(shownFrame(viewfinder), testCameraFrame(testCameraNumber(shown))));
}

void WebCamTest::hotKeyWhileOpeningOrOpen()
{
    plugCameras("vtestcamera0,vtestcamera1");
    int choosers = 0;
    answerNextModal<QDialog>([this, &choosers](QDialog* chooser) {
        // A second press made while the chooser is modal must not stack another chooser. Visible
        // choosers are counted by their object name, so the count must end at 1.
        pressWebCamKey();
        for (QWidget* widget : QApplication::topLevelWidgets())
            choosers += widget->objectName() == "vWebCamSelectClass" && widget->isVisible() ? 1 : 0;
        chooser->findChildren<QCommandLinkButton*>().value(0)->click();
    });
    pressWebCamKey();
    QCOMPARE(choosers, 1);
    QTRY_VERIFY(openWebCam());
    QPointer<vWebCam> first = openWebCam();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // With the main window active, a further press must raise the existing webcam window instead
    // of creating a second one.
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());

    pressWebCamKey();
    QTRY_VERIFY(first->isActiveWindow());
    int webCams = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        webCams += qobject_cast<vWebCam*>(widget) ? 1 : 0;
    QCOMPARE(webCams, 1);
}

void WebCamTest::captureShowsMirroredPictureAndKeepsNoFile()
{
    QVERIFY(openLive());
    QVERIFY(captureNow());
    QVERIFY(!part<QWidget>("viewfinder")->isVisible());
    QVERIFY(!part("captureButton")->isVisible());
    QVERIFY(!part("timerButton")->isVisible());
    QVERIFY(part<QLabel>("picture")->isVisible());
    QVERIFY(part("uploadAsJpgButton")->isVisible());
    QVERIFY(part("openInHighlighterButton")->isVisible());
    // Together with the next check, this shows the picture is the mirrored frame and not the raw
    // one.
    QVERIFY(looksLike(shownPicture(), mirroredFrame(0)));
    QVERIFY(!looksLike(shownPicture(), testCameraFrame(0)));

    // The picture passed through a folder of this user's own, not the
    // program's, and is gone once read back.
    QTRY_VERIFY(!qApp->property("vTestCameraSaved").toString().isEmpty());
    const QFileInfo file(qApp->property("vTestCameraSaved").toString());
    QCOMPARE(file.fileName(), QString("image.jpg"));
    QVERIFY(file.absolutePath() != QCoreApplication::applicationDirPath());
    // 0x0077 masks the group and other permission bits, so the folder must grant nothing to anyone
    // but its owner.
    QCOMPARE(QFileInfo(file.absolutePath()).permissions() & 0x0077, QFile::Permissions());
    QTRY_VERIFY(!file.exists());
    // The picture is still shown after its file was deleted.
    QVERIFY(looksLike(shownPicture(), mirroredFrame(0)));

    openWebCam()->close();
    // Closing the window also removes the temporary folder.
    QTRY_VERIFY(!QFileInfo::exists(file.absolutePath()));
}

void WebCamTest::countdownThenCapture()
{
    QVERIFY(openLive());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(part("timerButton"), Qt::LeftButton);
    // The countdown shows 3 as soon as the timer button is clicked.
    QCOMPARE(countdownNumber(), QString("3"));
    QVERIFY(part<QLabel>("countdownLabel")->isVisible());

    // When each number first showed, and whether a capture button was ever
    // enabled before the picture came.
    QMap<QString, qint64> shownAt{{"3", 0}};
    bool buttonEnabled = false;
    const bool captured = QTest::qWaitFor(
        [&] {
            if (part("recaptureButton")->isVisible())
                return true;
            if (part<QLabel>("countdownLabel")->isVisible())
                buttonEnabled |= part("captureButton")->isEnabled() || part("timerButton")->isEnabled();
            if (!shownAt.contains(countdownNumber()))
                shownAt.insert(countdownNumber(), clock.elapsed());
            return false;
        },
        10000);
    const qint64 capturedAt = clock.elapsed();
    QVERIFY(captured);
    QVERIFY(!buttonEnabled);
    // QMap's keys come out sorted, so this checks that each digit appeared, whatever the order in
    // which they were seen.
    QCOMPARE(shownAt.keys(), QStringList({"1", "2", "3"}));
    // A second apart each, give or take the 5 % that Qt allows its timers.
    QVERIFY2(shownAt["2"] >= 900 && shownAt["2"] < 2000, qPrintable(QString::number(shownAt["2"])));
    QVERIFY2(shownAt["1"] >= 1800 && shownAt["1"] < 3000, qPrintable(QString::number(shownAt["1"])));
    // The capture comes after the third second: 2700 is 3000 minus the same allowance. The upper
    // bounds leave room for a slow machine.
    QVERIFY2(capturedAt >= 2700 && capturedAt < 5000, qPrintable(QString::number(capturedAt)));
    QVERIFY(!part<QLabel>("countdownLabel")->isVisible());
    QVERIFY(looksLike(shownPicture(), mirroredFrame(0)));
}

void WebCamTest::recaptureKeepsTheCameraRunning()
{
    QVERIFY(openLive());
    // The start count read before the capture must be unchanged after returning to the live view,
    // so recapturing reuses the running camera.
    const int starts = qApp->property("vTestCameraStarts").toInt();
    QVERIFY(captureNow());
    QTest::mouseClick(part("recaptureButton"), Qt::LeftButton);
    QVERIFY(part<QWidget>("viewfinder")->isVisible());
    QVERIFY(part("captureButton")->isVisible() && part("captureButton")->isEnabled());
    QVERIFY(part("timerButton")->isVisible() && part("timerButton")->isEnabled());
    for (const char* name : {"uploadAsJpgButton", "openInHighlighterButton", "recaptureButton"})
        QVERIFY2(!part(name)->isVisible(), name);
    QVERIFY(!part<QLabel>("picture")->isVisible());
    QTRY_VERIFY(looksLike(shownFrame(part<QWidget>("viewfinder")), testCameraFrame(0)));
    QCOMPARE(qApp->property("vTestCameraStarts").toInt(), starts);
    QVERIFY(captureNow());
}

void WebCamTest::resizeKeepsAspectRatio()
{
    QVERIFY(openLive());
    QVERIFY(captureNow());
    for (const QSize& size : {QSize(900, 400), QSize(400, 800)}) {
        openWebCam()->resize(size);
        QLabel* picture = part<QLabel>("picture");
        // The pixmap is the 4:3 picture fitted into the label. For a 600×300 label, for example,
        // it is 400×300.
        QTRY_COMPARE(picture->pixmap(Qt::ReturnByValue).size(), QSize(320, 240).scaled(picture->size(), Qt::KeepAspectRatio));
        QVERIFY(looksLike(shownPicture(), mirroredFrame(0)));
    }
}

void WebCamTest::uploadAsJpg()
{
    // Held until the picture on the clipboard has been seen: the link
    // takes its place once the upload is done.
    server.setBehaviour(RawHttpServer::NeverAnswer);
    QVERIFY(openLive());
    QVERIFY(captureNow());
    // Counting the requests first lets the wait below pick out the one this upload sends.
    const int before = server.requests().size();
    QTest::mouseClick(part("uploadAsJpgButton"), Qt::LeftButton);
    QTRY_VERIFY(!openWebCam());
    // The clipboard already holds the mirrored picture while the server is still holding the
    // upload.
    QVERIFY(looksLike(QGuiApplication::clipboard()->image(), mirroredFrame(0)));

    QVERIFY(server.waitForRequests(before + 1));
    const ImagePart sent = imagePartOf(server.requests().last().body);
    QCOMPARE(sent.contentType, QByteArray("image/jpeg"));
    QVERIFY(looksLike(QImage::fromData(sent.data, "JPEG"), mirroredFrame(0)));
    // The upload form must carry no gallery field.
    QVERIFY(!server.requests().last().body.contains("name=\"gallery\""));
    // Releases the held request so the drop area goes idle before cleanup.
    server.setBehaviour(RawHttpServer::Answer);
    server.answerHeld();
}

// Runs also in a Wayland session (VSENDER_PLATFORM=portal), where the photo
// goes to the upload without passing through the clipboard.
void WebCamTest::uploadWhileAnotherUploadRuns()
{
    const QString busy =
        "Information | An upload is still running: press \"Upload as JPG\" again when it is done";
    // Keeps only the bodies sent to /upload.php, so that other requests do not shift the counts.
    const auto uploads = [this] {
        QList<QByteArray> bodies;
        for (const RawHttpServer::Request& request : server.requests()) {
            if (request.target == "/upload.php")
                bodies << request.body;
        }
        return bodies;
    };
    server.setBehaviour(RawHttpServer::NeverAnswer);
    const int before = uploads().size();
    // Starts an upload that the server holds, which keeps the drop area busy.
    window->uploadData("running", "png", "running.png", QString(), false);
    QTRY_COMPARE(uploads().size(), before + 1);
    QVERIFY(openLive());
    QVERIFY(captureNow());
    // Cleared so that only the balloon caused by the next click is compared.
    balloons->clear();

    QTest::mouseClick(part("uploadAsJpgButton"), Qt::LeftButton);
    QTRY_COMPARE(balloons->balloons(), QStringList{busy});
    // While the other upload runs, the window stays open with its upload button, so the user can
    // press it again.
    QVERIFY(openWebCam());
    QVERIFY(part("uploadAsJpgButton")->isVisible());

    server.setBehaviour(RawHttpServer::Answer);
    server.answerHeld();
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    QTest::mouseClick(part("uploadAsJpgButton"), Qt::LeftButton);
    QTRY_VERIFY(!openWebCam());
    QTRY_COMPARE(uploads().size(), before + 2);
    const ImagePart sent = imagePartOf(uploads().last());
    QCOMPARE(sent.contentType, QByteArray("image/jpeg"));
    QVERIFY(looksLike(QImage::fromData(sent.data, "JPEG"), mirroredFrame(0)));
}

void WebCamTest::openInHighlighter()
{
    QVERIFY(openLive());
    QVERIFY(captureNow());
    QTest::mouseClick(part("openInHighlighterButton"), Qt::LeftButton);
    QTRY_VERIFY(!openWebCam());
    vHighlighter* highlighter = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        highlighter = highlighter ? highlighter : qobject_cast<vHighlighter*>(widget);
    QVERIFY(highlighter);
    QVERIFY(looksLike(highlighter->findChild<vPainter*>("image")->image().toImage(), mirroredFrame(0)));
}

void WebCamTest::unreadablePictureFileKeepsThePreview()
{
    // The saved picture file cannot be read back, yet the file must still be removed and the
    // window must keep showing the preview picture.
    qputenv("VSENDER_TEST_CAMERA_FILE", "broken");
    QVERIFY(openLive());
    QVERIFY(captureNow());
    QTRY_VERIFY(!qApp->property("vTestCameraSaved").toString().isEmpty());
    QTRY_VERIFY(!QFileInfo::exists(qApp->property("vTestCameraSaved").toString()));
    QVERIFY(openWebCam());
    QVERIFY(looksLike(shownPicture(), mirroredFrame(0)));
}

void WebCamTest::unpluggedCameraEndsTheWindow()
{
    QVERIFY(openLive());
    QString box;
    answerNextModal<QMessageBox>([&box](QMessageBox* message) {
        box = message->windowTitle() + " | " + message->text();
        message->accept();
    });
    // Unplugging the camera while the window is live must bring up the error box and close the
    // window.
    plugCameras("");
    QTRY_COMPARE(box, QString("Error | The camera was unplugged"));
    QTRY_VERIFY(!openWebCam());
}

// The program keeps the camera libraries out until a webcam window is asked
// for, and OpenGL out throughout; the live picture must show all the same.
void WebCamTest::programLoadsTheWindowWhenAskedAndShowsFramesWithoutOpenGL()
{
    AppUnderTest app;
    app.environment().insert("VSENDER_TEST_CAMERAS", "vtestcamera2");
    app.environment().remove("QT_XCB_GL_INTEGRATION");
    app.setServerAddress(server.address());
    QVERIFY(app.start());
    QVERIFY(app.waitForWindow());
    const QString pid = QString::number(app.process().processId());
    // Before any webcam window is asked for, the camera library must not be mapped into the
    // process.
    QVERIFY2(!mappedFiles(pid).contains("libQt5Multimedia"), "camera libraries loaded at start");
    // A second instance that shares the first one's runtime folder hands --webcam over and exits.
    // The window is therefore looked for under the first process's pid.
    AppUnderTest verb;
    verb.shareRuntimeDirWith(app);
    QVERIFY(verb.start({"--webcam"}));
    QVERIFY(verb.waitForExit());

    QString webCamWindow;
    // The assignment inside the condition keeps the window id found by the last poll.
    QTRY_VERIFY_WITH_TIMEOUT(!(webCamWindow = windowOf(pid, "WebCam")).isEmpty(), 20000);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabs the X window by its id from the screen, so the check sees the pixels actually shown
    // and not a rendering of the widget.
    QTRY_VERIFY_WITH_TIMEOUT(showsFrameOfCameraTwo(screen->grabWindow(webCamWindow.toULongLong()).toImage()), 20000);


    const QByteArray mapped = mappedFiles(pid);
    QVERIFY(mapped.contains("libQt5Multimedia"));
    // Mesa's *_dri.so drivers and libLLVM in the map would mean that OpenGL rendering was loaded.
    QVERIFY2(!mapped.contains("_dri.so") && !mapped.contains("libLLVM"), "an OpenGL driver is loaded");
}

// A program whose webcam module went missing says so, and goes on working.
void WebCamTest::programWithoutItsWebcamModule()
{
    AppUnderTest app;
    app.environment().insert("VSENDER_TEST_CAMERAS", "vtestcamera2");
    app.setServerAddress(server.address());
    // Deletes the program's copy of the webcam module before it starts, so the request given with
    // --webcam cannot load it.
    QVERIFY(QFile::remove(app.dir() + '/' + QFileInfo(VSENDER_WEBCAM_MODULE).fileName()));
    QVERIFY(app.start({"--webcam"}));
    const QString pid = QString::number(app.process().processId());
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = windowOf(pid, "Error")).isEmpty(), 20000);
    QVERIFY(windowOf(pid, "WebCam").isEmpty());
    // The error box belongs to another process, so it is focused and answered through xdotool.
    QVERIFY(Xdo::run({"windowfocus", "--sync", box}));
    QVERIFY(Xdo::run({"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(pid, "Error").isEmpty(), 20000);
    // After the box is dismissed the program must keep running with its main window.
    QCOMPARE(app.process().state(), QProcess::Running);
    QVERIFY(!windowOf(pid, "vSender").isEmpty());
}

// QTEST_MAIN builds a QApplication, which the widgets and the clipboard checks need.
QTEST_MAIN(WebCamTest)
#include "tst_webcam.moc"
