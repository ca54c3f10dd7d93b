// A camera for tests on machines without camera hardware: a Qt Multimedia
// service plugin, found through QT_PLUGIN_PATH, that offers the cameras
// named in VSENDER_TEST_CAMERAS (comma-separated device names such as
// "vtestcamera0,vtestcamera1"). Each shows testCameraFrame() at ten frames a
// second and saves a still picture of it as a JPEG file. The list is read
// anew at every look, so a test plugs cameras in and out by changing it;
// a camera that leaves the list while it runs reports an error.
//
// What tests may want to know is left on the application object:
// "vTestCameraStarts" counts the starts of any camera, "vTestCameraSaved" is
// the file the last picture went to. VSENDER_TEST_CAMERA_FILE=broken makes
// the saved file unreadable as a picture.

#include "vTestCameraFrame.h"

#include <QAbstractVideoSurface>
#include <QCameraControl>
#include <QCameraImageCaptureControl>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaService>
#include <QMediaServiceProviderPlugin>
#include <QTimer>
#include <QVideoDeviceSelectorControl>
#include <QVideoFrame>
#include <QVideoRendererControl>
#include <QVideoSurfaceFormat>

namespace {

// Splitting "" gives one empty entry, and "a,,b" gives an empty middle one; removing them means an
// unset variable offers no cameras.
QList<QByteArray> availableCameras()
{
    QList<QByteArray> cameras = qgetenv("VSENDER_TEST_CAMERAS").split(',');
    cameras.removeAll(QByteArray());
    return cameras;
}

QString descriptionOf(const QByteArray& device)
{
    return "Test camera " + QString::number(testCameraNumber(device));
}

void countUp(const char* property)
{
    // A property that was never set reads as 0, so the first call stores 1.
    QObject* app = QCoreApplication::instance();
    app->setProperty(property, app->property(property).toInt() + 1);
}

// Lists the devices known when the service was made; an index outside the list yields an empty
// name through value().
class DeviceSelector : public QVideoDeviceSelectorControl
{
    Q_OBJECT

public:
    int deviceCount() const override { return devices.size(); }
    QString deviceName(int index) const override { return QString::fromLatin1(devices.value(index)); }
    QString deviceDescription(int index) const override { return descriptionOf(devices.value(index)); }
    int defaultDevice() const override { return 0; }
    int selectedDevice() const override { return selected; }
    void setSelectedDevice(int index) override
    {
        selected = index;
        emit selectedDeviceChanged(index);
        // Both signal forms are emitted, for listeners of either the index or the name.
        emit selectedDeviceChanged(deviceName(index));
    }

    QByteArray device() const { return devices.value(selected); }

private:
    const QList<QByteArray> devices = availableCameras();
    int selected = 0;
};

class Renderer : public QVideoRendererControl
{
    Q_OBJECT

public:
    QAbstractVideoSurface* surface() const override { return target; }
    void setSurface(QAbstractVideoSurface* surface) override
    {
        // A replaced surface that is running is stopped before it is let go.
        if (target && target->isActive())
            target->stop();
        target = surface;
    }

    void present(const QImage& frame)
    {
        if (!target)
            return;
        // The surface is started lazily with the first frame's size and pixel format; if it
        // refuses that format, the frame is dropped and the next tick tries again.
        if (!target->isActive()
            && !target->start(QVideoSurfaceFormat(frame.size(), QVideoFrame::pixelFormatFromImageFormat(frame.format()))))
            return;
        target->present(QVideoFrame(frame));
    }

    void stop()
    {
        if (target && target->isActive())
            target->stop();
    }

private:
    QAbstractVideoSurface* target = nullptr;
};

class Camera : public QCameraControl
{
    Q_OBJECT

public:
    Camera(DeviceSelector* selector, Renderer* renderer) : selector(selector), renderer(renderer)
    {
        frames.setInterval(100);
        connect(&frames, &QTimer::timeout, this, &Camera::nextFrame);
    }

    QCamera::State state() const override { return current; }
    void setState(QCamera::State state) override
    {
        // Setting the current state again emits nothing and does not count a start.
        if (state == current)
            return;
        if (state == QCamera::ActiveState) {
            countUp("vTestCameraStarts");
            frames.start();
            // A frame is shown at once, so the viewfinder need not wait for the first tick.
            nextFrame();
        } else {
            // Any state other than active, loaded included, stops both the frames and the surface.
            frames.stop();
            renderer->stop();
        }
        // The state is stored before the signals are emitted, so listeners that query it see the
        // new value.
        current = state;
        emit stateChanged(state);
        emit statusChanged(status());
    }
    QCamera::Status status() const override
    {
        switch (current) {
        case QCamera::ActiveState:
            return QCamera::ActiveStatus;
        case QCamera::LoadedState:
            return QCamera::LoadedStatus;
        default:
            return QCamera::UnloadedStatus;
        }
    }
    QCamera::CaptureModes captureMode() const override { return mode; }
    void setCaptureMode(QCamera::CaptureModes captureMode) override
    {
        mode = captureMode;
        emit captureModeChanged(mode);
    }
    bool isCaptureModeSupported(QCamera::CaptureModes captureMode) const override
    {
        return captureMode == QCamera::CaptureViewfinder || captureMode == QCamera::CaptureStillImage;
    }
    // Every property may change in every status.
    bool canChangeProperty(PropertyChangeType, QCamera::Status) const override { return true; }

    // The frame drawn for the selected device's number; the viewfinder and still captures share
    // it.
    QImage frame() const { return testCameraFrame(testCameraNumber(selector->device())); }

private:
    void nextFrame()
    {
        // The list is read again on each tick; once the selected device leaves it, the camera
        // unloads, emitting its state change before the error.
        if (!availableCameras().contains(selector->device())) {
            setState(QCamera::UnloadedState);
            emit error(QCamera::CameraError, "The camera was unplugged");
            return;
        }
        renderer->present(frame());
    }

    DeviceSelector* const selector;
    Renderer* const renderer;
    QTimer frames;
    QCamera::State current = QCamera::UnloadedState;
    QCamera::CaptureModes mode = QCamera::CaptureViewfinder;
};

class ImageCapture : public QCameraImageCaptureControl
{
    Q_OBJECT

public:
    explicit ImageCapture(Camera* camera) : camera(camera)
    {
        // Readiness follows the camera's state and is re-announced on each state change.
        connect(camera, &Camera::stateChanged, this, [this] { emit readyForCaptureChanged(isReadyForCapture()); });
    }

    bool isReadyForCapture() const override { return camera->state() == QCamera::ActiveState; }
    QCameraImageCapture::DriveMode driveMode() const override { return QCameraImageCapture::SingleImageCapture; }
    void setDriveMode(QCameraImageCapture::DriveMode) override {}
    void cancelCapture() override {}

    // Answers later, as a real camera does.
    int capture(const QString& fileName) override
    {
        // Ids count up from 1 for each capture control; an empty file name saves to
        // "vtestcamera.jpg" in the temp folder.
        const int id = ++lastId;
        const QString path = fileName.isEmpty() ? QDir::temp().filePath("vtestcamera.jpg") : fileName;
        // Deferred to the event loop, so the caller has the id before any signal about it arrives.
        QTimer::singleShot(0, this, [this, id, path] { take(id, path); });
        return id;
    }

private:
    void take(int id, const QString& path)
    {
        // Readiness is checked again when the capture runs, since the camera may have stopped in
        // between.
        if (!isReadyForCapture()) {
            emit error(id, QCameraImageCapture::NotReadyError, "The camera is not ready");
            return;
        }
        const QImage picture = camera->frame();
        // Signals follow a real capture's order: exposed, captured, then saved or an error; the
        // captured image is reported even if writing it fails.
        emit imageExposed(id);
        emit imageCaptured(id, picture);
        if (!save(picture, path)) {
            emit error(id, QCameraImageCapture::ResourceError, "Cannot write " + path);
            return;
        }
        QCoreApplication::instance()->setProperty("vTestCameraSaved", path);
        emit imageSaved(id, path);
    }

    static bool save(const QImage& picture, const QString& path)
    {
        // Normally a JPEG at quality 95; in broken mode a short text file is written, which
        // succeeds as a write but cannot be loaded as a picture.
        if (qgetenv("VSENDER_TEST_CAMERA_FILE") != "broken")
            return picture.save(path, "JPEG", 95);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0;
    }

    Camera* const camera;
    int lastId = 0;
};

class Service : public QMediaService
{
    Q_OBJECT

public:
    // Members are built in declaration order, so selector and renderer exist before camera takes
    // their addresses, and camera exists before imageCapture.
    explicit Service(QObject* parent = nullptr)
        : QMediaService(parent), camera(&selector, &renderer), imageCapture(&camera)
    {
    }

    // Each request returns the same member, so every caller shares one control; an unknown name
    // gets nullptr.
    QMediaControl* requestControl(const char* name) override
    {
        const QByteArray control(name);
        if (control == QVideoDeviceSelectorControl_iid)
            return &selector;
        if (control == QCameraControl_iid)
            return &camera;
        if (control == QVideoRendererControl_iid)
            return &renderer;
        if (control == QCameraImageCaptureControl_iid)
            return &imageCapture;
        return nullptr;
    }
    void releaseControl(QMediaControl* control) override
    {
        // Only the renderer needs undoing: releasing it detaches its surface and stops it if
        // running.
        if (control == &renderer)
            renderer.setSurface(nullptr);
    }

private:
    DeviceSelector selector;
    Renderer renderer;
    Camera camera;
    ImageCapture imageCapture;
};

} // namespace

class vTestCameraPlugin : public QMediaServiceProviderPlugin, public QMediaServiceSupportedDevicesInterface
{
    Q_OBJECT
    Q_INTERFACES(QMediaServiceSupportedDevicesInterface)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.mediaserviceproviderfactory/5.0" FILE "vtestcamera.json")

public:
    QMediaService* create(const QString& key) override
    {
        // Only the camera service is offered; whatever is created here is deleted in release().
        return key == QLatin1String(Q_MEDIASERVICE_CAMERA) ? new Service : nullptr;
    }
    void release(QMediaService* service) override { delete service; }

    QList<QByteArray> devices(const QByteArray& service) const override
    {
        // Other services see no devices.
        return service == Q_MEDIASERVICE_CAMERA ? availableCameras() : QList<QByteArray>();
    }
    QString deviceDescription(const QByteArray&, const QByteArray& device) override { return descriptionOf(device); }
};

#include "vTestCamera.moc"
