#pragma once

#include <QByteArray>
#include <QCamera>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "ui_vWebCam.h"
#include "vWindowPlacement.h"

class QCameraImageCapture;
class QCameraViewfinder;
class QDialog;
class QLabel;
class QTimer;

// The webcam window: the live picture of a camera, a still picture taken at
// once or after a 3, 2, 1 countdown, shown mirrored like a mirror, and then
// uploaded as JPEG, handed to the highlighter or taken again. The window
// picks the camera itself and deletes itself when it closes; it gives up
// before it shows when there is no camera or the user chooses none.
class vWebCam : public QWidget
{
    Q_OBJECT

public:
    vWebCam();
    ~vWebCam() override;

    // The device used last, kept for the next window while it stays plugged in.
    static QByteArray selectedDevice;

public slots:
    void cameraError(QCamera::Error value);
    void cameraStateChanged(QCamera::State state);
    void capture(bool = false);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool pickDevice();
    bool chooseDevice(const QList<QByteArray>& devices);
    void startCamera();
    void reportCamera();
    void startCountdown();
    void countdownStep();
    void showCountdown();
    void pictureTaken(int id, const QImage& preview);
    void pictureSaved(int id, const QString& fileName);
    void showPhoto();
    void showResult(bool reviewing);
    void upload();
    void openInHighlighter();
    void updateBackground();
    void fail(const QString& text);

    Ui::vWebCamClass ui;
    vWindowPlacement placement;
    QDialog* chooser = nullptr;
    QPointer<QCamera> camera;
    QPointer<QCameraImageCapture> imageCapture;
    QCameraViewfinder* viewfinder = nullptr;
    QLabel* countdownLabel = nullptr;
    QPixmap photo;
    QTimer* countdownTimer = nullptr;
    int countdown = 0;
    // Private to this process and user: the picture passes through image.jpg
    // here on its way from the camera.
    QTemporaryDir pictureFolder;
};
