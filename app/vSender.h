#pragma once

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include "ui_vSender.h"
#include "vUploadService.h"
#include "vUploaderQuestionDialog.h"
#include "vWindowPlacement.h"

class dropArea;
class vDll;
class vAreaSelector;
class vTrayIcon;
struct vCommand;
class QFile;

// The small main window: the drop area, the upload progress bar and the tray
// icon. It shows what the upload service does.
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

    // The upload service's own entries, for the window's keys and menus.
    void uploadData(const QByteArray& data, const QString& format, const QString& fileName, const QString& gallery,
                    bool autoConvert);
    void uploadClipboard(int kind, const QString& gallery);
    void uploadPicture(const QImage& picture, int kind);
    // What a start of the program asked for: upload a file, run a hotkey's
    // action, or (nothing asked) bring the window up.
    void runCommand(const vCommand& command);

    // Takes the files that the media-player hook library hands to this window.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

signals:
    void finished();

public slots:
    void progress(qlonglong received, qlonglong total);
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
    void followUploads();
    void beginUpload();
    void showOutcome(const vUploadOutcome& outcome);
    // The last upload's thumbnail, else the picture or file it sent.
    void showPreview();
    void uploadOpened(const QSharedPointer<QFile>& source, const QString& problem, const QString& file,
                      const QString& gallery);
    void centreOnScreen();
    void uploadPath(const QString& path);
    // Imports a custom uploader named on the command line or opened from a
    // file manager, and says what came of it.
    void importUploader(const QString& path);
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
    vUploaderQuestionDialog questions;
    vTrayIcon* trayIcon = nullptr;
    vDll* dll = nullptr;
    QIcon icon;
    dropArea* area = nullptr;
    QString lastLink;
    QString lastReply;
    // The last upload's other links and what it sent, for its preview.
    vUploadOutcome lastOutcome;
    QPointer<vAreaSelector> areaSelector;
    // Set while a selector is being built: its screen choice may run a
    // nested event loop, in which the hotkey must not build a second one.
    bool areaSelectorOpening = false;
    QPointer<QWidget> webCam;
    bool webCamOpening = false;
};
