/*
 * Implements the webcam window. The constructor picks a device, builds a QCamera whose viewfinder
 * shares a grid cell with a countdown label laid over it, wires up the buttons, shows the window
 * and starts the camera. The capture buttons are enabled only while the camera is active. A
 * capture writes image.jpg into a private temporary folder. The imageCaptured preview shows first,
 * then imageSaved replaces it with the decoded file and removes the file. showResult switches
 * between live view and review, and upload or highlighter closes the window, which deletes it. On
 * any failure the window stops listening and deletes itself. The Registration lets vWebCamModule
 * build these windows.
 */
#include "vWebCam.h"

#include "dropArea.h"
#include "ui_vWebCamSelect.h"
#include "vClipboard.h"
#include "vFittedPixmap.h"
#include "vGlassLook.h"
#include "vHighlighter.h"
#include "vNotices.h"
#include "vUploadService.h"
#include "vWebCamModule.h"
#include "vWindowGlass.h"
#include "vWindowPlacement.h"

#include <QCameraImageCapture>
#include <QCameraInfo>
#include <QCameraViewfinder>
#include <QCommandLinkButton>
#include <QDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

namespace {

// reportCamera writes here; its lines can be turned on or off with Qt's logging rules, such as
// QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcWebCam, "vsender.webcam")

const char countdownTemplate[] =
    "<p align=\"center\"><span style=\"font-size:50pt; font-weight:600; color:#FF0000;\">%1</span></p>";

// The UTF-8 device name is the key used both for QCamera and for selectedDevice.
QList<QByteArray> availableDevices()
{
    QList<QByteArray> devices;
    for (const QCameraInfo& info : QCameraInfo::availableCameras())
        devices.append(info.deviceName().toUtf8());
    return devices;
}

QString descriptionOf(const QByteArray& device)
{
    return QCameraInfo(device).description();
}

// Made when this code is loaded, whether as the module or linked in, and hands vWebCamModule a
// factory for this window.
const vWebCamModule::Registration registration([]() -> QWidget* { return new vWebCam; });

} // namespace

QByteArray vWebCam::selectedDevice;

vWebCam::vWebCam()
    : QWidget(nullptr)
{
    ui.setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Deleted later, not at once, since whoever called new still holds the pointer; camera and
    // imageCapture stay null, which the destructor checks.
    if (!pickDevice()) {
        deleteLater();
        return;
    }

    camera = new QCamera(selectedDevice);
    // QCamera::error is both a getter and a signal, so the string form avoids picking an overload.
    connect(camera, SIGNAL(error(QCamera::Error)), this, SLOT(cameraError(QCamera::Error)));
    connect(camera, SIGNAL(stateChanged(QCamera::State)), this, SLOT(cameraStateChanged(QCamera::State)));

    viewfinder = new QCameraViewfinder;
    viewfinder->setObjectName("viewfinder");
    viewfinder->setMinimumSize(50, 50);
    camera->setCaptureMode(QCamera::CaptureStillImage);
    camera->setViewfinder(viewfinder);

    countdownLabel = new QLabel;
    countdownLabel->setObjectName("countdownLabel");

    countdownLabel->hide();
    showResult(false);
    // Enabled by cameraStateChanged once the camera turns active.
    ui.captureButton->setEnabled(false);
    ui.timerButton->setEnabled(false);
    // The label goes in the same cell as the viewfinder and so sits over the live picture.
    ui.gridLayout_3->addWidget(viewfinder, 0, 0, 1, 1);
    ui.gridLayout_3->addWidget(countdownLabel, 0, 0, 1, 1);

    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(1000);
    connect(countdownTimer, &QTimer::timeout, this, &vWebCam::countdownStep);
    connect(ui.captureButton, SIGNAL(clicked(bool)), this, SLOT(capture(bool)));
    connect(ui.timerButton, &QPushButton::clicked, this, &vWebCam::startCountdown);
    connect(ui.uploadAsJpgButton, &QPushButton::clicked, this, &vWebCam::upload);
    connect(ui.openInHighlighterButton, &QPushButton::clicked, this, &vWebCam::openInHighlighter);
    // Only returns to the live view; the old photo stays until the next capture replaces it.
    connect(ui.recaptureButton, &QPushButton::clicked, this, [this] { showResult(false); });
    connect(vWindowGlass::instance(), &vWindowGlass::changed, this, &vWebCam::updateBackground);

    // Before the window is shown: its native window is made with the look.
    updateBackground();
    show();
    vWindowPlacement::bringForward(this);
    startCamera();
}

vWebCam::~vWebCam()
{
    // The capture goes first: it refers to the camera until it is gone.
    if (imageCapture)
        imageCapture->deleteLater();
    if (camera) {
        // Stopping and unloading frees the device for the next window.
        camera->stop();
        camera->unload();
        camera->deleteLater();
    }
}

// The camera used last while it is still there, else the only one, else
// the user's choice. False when there is none to use.
bool vWebCam::pickDevice()
{
    const QList<QByteArray> devices = availableDevices();
    // The remembered device is reused without asking while it is still plugged in.
    if (devices.contains(selectedDevice))
        return true;
    if (devices.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("Web Cams are not found!"), QMessageBox::Ok);
        return false;
    }
    if (devices.size() == 1) {
        selectedDevice = devices.first();
        return true;
    }
    // A cancelled choice returns false, and the constructor then gives up.
    return chooseDevice(devices);
}

bool vWebCam::chooseDevice(const QList<QByteArray>& devices)
{
    chooser = new QDialog;
    chooser->setAttribute(Qt::WA_DeleteOnClose, true);
    chooser->setAttribute(Qt::WA_QuitOnClose, false);
    chooser->setWindowFlags((chooser->windowFlags() ^ Qt::WindowContextHelpButtonHint)
                            | Qt::MSWindowsFixedSizeDialogHint);
    Ui::vWebCamSelectClass form;
    form.setupUi(chooser);
    for (const QByteArray& device : devices) {
        auto* button = new QCommandLinkButton(descriptionOf(device));
        button->setProperty("webCam", device);
        // selectedDevice is static, so the choice outlives this window.
        connect(button, &QCommandLinkButton::clicked, chooser, [this, button] {
            selectedDevice = button->property("webCam").toByteArray();
            chooser->accept();
        });
        form.verticalLayout->addWidget(button);
    }
    // Being deleted on close, the dialog is gone once exec() returns.
    const bool chosen = chooser->exec() != 0;
    chooser = nullptr;
    return chosen;
}

void vWebCam::startCamera()
{
    camera->load();
    camera->start();

    // Made after start(); the viewfinder is then asked for 1920x1080, which the camera may not
    // grant, and the result is logged.
    imageCapture = new QCameraImageCapture(camera);
    imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToFile);
    QCameraViewfinderSettings settings = camera->viewfinderSettings();
    settings.setResolution(1920, 1080);
    camera->setViewfinderSettings(settings);
    reportCamera();

    connect(imageCapture, &QCameraImageCapture::imageCaptured, this, &vWebCam::pictureTaken);
    connect(imageCapture, &QCameraImageCapture::imageSaved, this, &vWebCam::pictureSaved);
}

void vWebCam::reportCamera()
{
    qCDebug(lcWebCam) << camera->viewfinderSettings().resolution();
    qCDebug(lcWebCam) << "camera ready to use: " << imageCapture->isAvailable();
    qCDebug(lcWebCam) << "formats" << imageCapture->supportedBufferFormats();
    qCDebug(lcWebCam) << "resolutions" << imageCapture->supportedResolutions();
    qCDebug(lcWebCam) << "codecs" << imageCapture->supportedImageCodecs();
    qCDebug(lcWebCam) << "supportedViewfinderResolutions" << camera->supportedViewfinderResolutions();
    qCDebug(lcWebCam) << "viewfinder size:" << viewfinder->width() << "x" << viewfinder->height();
}

void vWebCam::capture(bool)
{
    // The folder is made with the window; if that failed, nothing is captured, but the buttons
    // come back below.
    if (!pictureFolder.isValid()) {
        QMessageBox::critical(this, tr("Error"), tr("No folder for the picture: %1").arg(pictureFolder.errorString()),
                              QMessageBox::Ok);
    } else {
        camera->searchAndLock();
        // Every shot goes to the same name; pictureSaved removes the file so the next shot is not
        // mixed up with an old one.
        imageCapture->capture(pictureFolder.filePath("image.jpg"));
        camera->unlock();
    }
    // Undoes the disabling by startCountdown, including after an error.
    ui.captureButton->setEnabled(true);
    ui.timerButton->setEnabled(true);
}

void vWebCam::startCountdown()
{
    ui.captureButton->setEnabled(false);
    ui.timerButton->setEnabled(false);
    // Shows 3 now, then 2 after one second, 1 after two, and captures after three when
    // countdownStep reaches 0.
    countdown = 3;
    countdownTimer->start();
    showCountdown();
}

void vWebCam::countdownStep()
{
    --countdown;
    if (countdown != 0) {
        showCountdown();
        return;
    }
    countdownTimer->stop();
    countdownLabel->hide();
    capture(false);
}

void vWebCam::showCountdown()
{
    countdownLabel->setText(QString(countdownTemplate).arg(countdown));
    countdownLabel->show();
}

void vWebCam::pictureTaken(int id, const QImage& preview)
{
    qCDebug(lcWebCam) << id << "captured";
    showResult(true);
    // mirrored(true, false) flips left to right, so the preview looks like a mirror.
    photo = QPixmap::fromImage(preview.mirrored(true, false));
    showPhoto();
}

void vWebCam::pictureSaved(int id, const QString& fileName)
{
    qCDebug(lcWebCam) << id << "saved" << fileName;
    // A missing file ends the window through fail.
    if (!QFileInfo(fileName).isFile()) {
        fail(tr("Image file are not found!"));
        return;
    }
    // A file that does not decode leaves the preview in place.
    const QImage image(fileName);
    if (!image.isNull())
        photo = QPixmap::fromImage(image.mirrored(true, false));
    showPhoto();
    // The decoded picture is in memory, so the file is no longer needed.
    QFile::remove(fileName);
}

void vWebCam::showPhoto()
{
    // Scaled to the label's current size; resizeEvent calls this again so the picture fits the new
    // size.
    if (!photo.isNull())
        ui.picture->setPixmap(vFittedPixmap::of(photo, ui.picture->size(), this, Qt::FastTransformation));
}

// Reviewing shows the picture and what can be done with it; otherwise the
// live picture and the capture buttons show. The camera runs throughout.
void vWebCam::showResult(bool reviewing)
{
    viewfinder->setVisible(!reviewing);
    ui.captureButton->setVisible(!reviewing);
    ui.timerButton->setVisible(!reviewing);
    ui.picture->setVisible(reviewing);
    ui.uploadAsJpgButton->setVisible(reviewing);
    ui.openInHighlighterButton->setVisible(reviewing);
    ui.recaptureButton->setVisible(reviewing);
}

void vWebCam::upload()
{
    // An upload in flight would refuse this one, or put its own link on the
    // clipboard over the photo: stay open so that the photo is not lost.
    if (vUploadService::instance()->isBusy()) {
        vNotices::inform(tr("An upload is still running: press \"Upload as JPG\" again when it is done"));
        return;
    }
    // close() deletes the window through WA_DeleteOnClose; the picture goes to the service first.
    vUploadService::instance()->uploadPicture(photo.toImage(), Jpeg);
    close();
}

void vWebCam::openInHighlighter()
{
    // The clipboard is where vEditorWindow::takePicture looks first, so this is how the photo
    // reaches the highlighter.
    vClipboard::setImage(photo.toImage());
    new vHighlighter;
    close();
}

void vWebCam::cameraStateChanged(QCamera::State state)
{
    // Any state other than active, including loading or stopped, disables capturing.
    ui.captureButton->setEnabled(state == QCamera::ActiveState);
    ui.timerButton->setEnabled(state == QCamera::ActiveState);
}

void vWebCam::cameraError(QCamera::Error)
{
    fail(camera->errorString());
}

// Ends the window after a camera failure. The camera is done with: while
// the message shows, further errors, pictures and countdown steps are not
// acted on.
void vWebCam::fail(const QString& text)
{
    countdownTimer->stop();
    // QPointer makes these checks hold even if the objects are already gone.
    if (camera)
        camera->disconnect(this);
    if (imageCapture)
        imageCapture->disconnect(this);
    QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
    // Runs after the modal message returns, so the window stays until it is answered.
    deleteLater();
}

// ---------------------------------------------------------------- window

void vWebCam::mousePressEvent(QMouseEvent* event)
{
    placement.pressed(this, event);
}

void vWebCam::mouseMoveEvent(QMouseEvent* event)
{
    placement.dragged(this, event);
}

void vWebCam::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the shown photo fitted to the new size.
    showPhoto();
}

void vWebCam::paintEvent(QPaintEvent*)
{
    vGlassLook::paint(this);
}

void vWebCam::updateBackground()
{
    vGlassLook::apply(this);
}
