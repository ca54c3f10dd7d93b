#pragma once

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include "ui_vSender.h"
#include "vWindowPlacement.h"

class dropArea;
class vDll;
class vAreaSelector;
class vCurlPost;
class vFile;
class vTrayIcon;
struct vCommand;
class vUploadRequest;
class QFile;

// How a clipboard picture is encoded for upload.
enum UploadKind { Jpeg = 0, Png = 1, PngAutoConvert = 2 };

// The small main window: the drop area, the upload progress bar, the tray
// icon and the account state. Every upload goes through it.
class vSender : public QWidget, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit vSender(const QString& path, QWidget* parent = nullptr);
    ~vSender() override;

    void applyWindowFlags(Qt::WindowFlags flags);
    void updateBackground();
    void restore();
    void showLast();
    void setLastLink(const QString& link);

    QString getLastLink() const { return lastLink; }
    QString getLastReply() const { return lastReply; }
    dropArea* getDropArea() const { return area; }
    vTrayIcon* getTrayIcon() const { return trayIcon; }

    void uploadData(const QByteArray& data, const QString& format, const QString& fileName, const QString& gallery,
                    bool autoConvert);
    void uploadClipboard(int kind, const QString& gallery);
    // Uploads a picture the program made: through the clipboard as the
    // clipboard's picture, except in a Wayland session, where a compositor
    // takes one new clipboard content per input event and the link must win.
    void uploadPicture(const QImage& picture, int kind);
    void handleResult(const QString& text, bool saved);
    // What a start of the program asked for: upload a file, run a hotkey's
    // action, or (nothing asked) bring the window up.
    void runCommand(const vCommand& command);

    // Takes the files that the media-player hook library hands to this window.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void finished();

public slots:
    void progress(qlonglong received, qlonglong total);
    void finished(vCurlPost* post);
    void changed(const QString& file, const QString& gallery);
    void changed(const QString& file);
    void clicked();
    void hotKeyPressed(uint k);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The upload format of a file: its extension, lower case, letters and
    // digits only, with "jpg" spelled "jpeg".
    static QString formatOfFile(const QString& path);

    void beginUpload();
    void uploadFile(const QSharedPointer<QFile>& file, const QString& fileName, const QString& gallery);
    void uploadOpened(const QSharedPointer<QFile>& source, const QString& problem, const QString& file,
                      const QString& gallery);
    void send(vUploadRequest upload, const QString& gallery);
    void centreOnScreen();
    void uploadPath(const QString& path);
    // Imports a custom uploader named on the command line or opened from a
    // file manager, and says what came of it.
    void importUploader(const QString& path);
    // Encodes a picture off the GUI thread and uploads it; file, when not
    // empty, is another program's PNG file taken as it is.
    void uploadEncoded(const QImage& image, const QByteArray& file, int kind);
    WId nativeWindow() const;
    void registerHotKeys();
    void showFailure(const QString& text);
    // The link is ready but the desktop kept it off the clipboard.
    void offerLink(const QString& link);
    void appendToLog(const QString& link);
    void copyScreenshotToClipboard(bool upload);
    void toggleSaveToFile();
    void openAreaSelector();
    void logout();
    void notify(const QString& message, int kind);

    Ui::vSenderClass ui;
    vWindowPlacement placement;
    vTrayIcon* trayIcon = nullptr;
    vFile* fileSaver = nullptr;
    vDll* dll = nullptr;
    QIcon icon;
    dropArea* area = nullptr;
    // Parent of every upload in flight; gone once the window has closed.
    QObject* transfers = nullptr;
    QString lastLink;
    QString lastReply;
    // lastReply is the path of a saved file, not an image id.
    bool lastReplySaved = false;
    QPointer<vAreaSelector> areaSelector;
    // Set while a selector is being built: its screen choice may run a
    // nested event loop, in which the hotkey must not build a second one.
    bool areaSelectorOpening = false;
    QPointer<QWidget> webCam;
    bool webCamOpening = false;
};
