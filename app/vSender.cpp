/*
 * Runs the main window and wires it to the program's services: the drop area, the tray icon, the
 * global hotkeys, the media-player hook library and the upload service. Files arrive by drop, on
 * the command line, from another start or in a copy-data message. They are opened and handed to
 * vUploadService, whose signals drive the progress bar, the taskbar progress and the final
 * outcome. A successful outcome becomes lastLink, lastReply and lastOutcome, which clicks,
 * previews and the tray use until a click clears them. Hotkey presses and the window's letter keys
 * are matched by position against fixed tables and then dispatched to shared actions.
 */
#include "vSender.h"

#include "dropArea.h"
#include "vAccount.h"
#include "vAreaSelector.h"
#include "vClipboard.h"
#include "vCommandLine.h"
#include "vConfigFiles.h"
#include "vCopyData.h"
#include "vDesktopManager.h"
#include "vDesktopSession.h"
#include "vDestinations.h"
#include "vDll.h"
#include "vExternal.h"
#include "vFilter.h"
#include "vGlassLook.h"
#include "vHighlighter.h"
#include "vGlobalHotKey.h"
#include "vKeyboard.h"
#include "vLast.h"
#include "vNotices.h"
#include "vPreview.h"
#include "vSettings.h"
#include "vTaskbarProgress.h"
#include "vTiming.h"
#include "vTrayIcon.h"
#include "vUploadRequest.h"
#include "vUploadService.h"
#include "vWebCamModule.h"
#include "vWindowGlass.h"
#include "vWindowPlacement.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkProxyFactory>
#include <QPainter>
#include <QScreen>
#include <QTextStream>
#include <QWindow>
#include <QtConcurrent>

#include <climits>

namespace {

// The system-wide combinations, in the order a press is matched against them.
enum HotKey {
    // The order here must match hotKeySequences, since hotKeyPressed turns a matched index into
    // one of these values.
    SendJpegKey, SendPngKey, RestoreKey, ScreenshotKey, HighlighterKey, UploadScreenshotKey,
    AreaSelectorKey, WebCamKey, FilterKey, SettingsKey, SaveToFileKey
};
const char* const hotKeySequences[] = {
    "Alt+B", "Alt+N", "Alt+V", "Alt+S", "Alt+E", "Alt+A",
    "Ctrl+Shift+S", "Ctrl+Shift+W", "Ctrl+Shift+F", "Ctrl+Shift+Alt+S", "Ctrl+Shift+Alt+F"
};

// One window of a kind at a time: a second call only brings it forward.
// Building one may run a nested event loop (a screen or camera choice), in
// which a further call must not start a second one.
template <typename Window, typename Create>
void openOnce(QPointer<Window>& window, bool& opening, Create create)
{
    if (window) {
        vWindowPlacement::bringForward(window);
        return;
    }
    // While a window is being built, the pointer is still null, so this flag is what stops a
    // second build.
    if (opening)
        return;
    opening = true;
    // If create returns null, the next call simply tries again.
    window = create();
    opening = false;
}

// The letter keys of the window, in the order they are matched.
const char windowKeys[] = "TPHBNWRADLS";

} // namespace

vSender::vSender(const QString& path, QWidget* parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    // The progress bar stays hidden until an upload starts; beginUpload shows it and showOutcome
    // hides it again.
    ui.progress->hide();
    // Centring needs the size that setupUi gave the window, so it comes after it.
    centreOnScreen();

    icon.addFile(":/vSender.ico", QSize(), QIcon::Normal, QIcon::Off);
    // Sharp in task switchers and on scaled screens, beyond the .ico's 48.
    for (int size : {64, 128, 256})
        icon.addFile(QString(":/vsender-%1.png").arg(size));
    setWindowIcon(icon);

    area = new dropArea(this);
    connect(area, SIGNAL(changed(const QString&, const QString&)), this, SLOT(changed(QString, QString)));
    connect(area, SIGNAL(clicked()), this, SLOT(clicked()));
    ui.layout->addWidget(area, 0, 0, 1, 1);
    // Lets nativeEventFilter see every native message, which is how the hook library's copy-data
    // messages reach this window; the destructor removes the filter again.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);

    QNetworkProxyFactory::setUseSystemConfiguration(true);

    trayIcon = new vTrayIcon(this);
    // Creates the settings store, which reads server.txt now, once.
    dll = new vDll;
    connect(vSettings::instance(), &vSettings::settingsChanged, dll, &vDll::applySettings);
    connect(vWindowGlass::instance(), &vWindowGlass::changed, this, &vSender::updateBackground);

    vExternal::instance(this);
    registerHotKeys();
    connect(vDesktopManager::instance(), &vDesktopManager::grabFailed, this,
            [this](const QString& message) { notify(message, Error); });
    vDestinations::instance()->watch();
    connect(vDestinations::instance(), &vDestinations::chosenElsewhere, this,
            [this](const QString& name) { notify(vDestinations::chosenText(name), Information); });
    // followUploads needs area, created above, for its busyChanged connection, and it must run
    // before uploadPath so that an upload of a file from the command line already has its progress
    // and outcome followed.
    followUploads();
    uploadPath(path);
}

void vSender::uploadPath(const QString& path)
{
    // An uploader file is imported instead of uploaded; an empty path, as when started without
    // one, posts no error.
    if (vDestinations::isUploaderFile(path))
        importUploader(path);
    else if (QFileInfo(path).isFile())
        changed(path, QString());
    else if (!path.isEmpty())
        notify(tr("Not a file: %1").arg(path), Error);
}

void vSender::importUploader(const QString& path)
{
    QString name;
    QString problem;
    if (vDestinations::instance()->import(path, &name, &problem))
        notify(vDestinations::chosenText(name), Information);
    else
        notify(problem, Error);
}

void vSender::runCommand(const vCommand& command)
{
    // A file takes priority over a hotkey; a command with neither just brings the window up.
    if (!command.file.isEmpty())
        uploadPath(command.file);
    else if (!command.hotKey.isEmpty())
        hotKeyPressed(vGlobalHotKey::hotKeyCode(command.hotKey));
    else
        restore();
}

vSender::~vSender()
{
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(this);
    delete dll;
    vUploadService::instance()->close();
    delete trayIcon;
}

WId vSender::nativeWindow() const
{
    // After new window flags the native window is made anew, and only the
    // window handle is told its new id.
    return windowHandle() ? windowHandle()->winId() : winId();
}

void vSender::centreOnScreen()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void vSender::registerHotKeys()
{
    QStringList refused;
    // Desktops that hand hotkeys out show the user what each one does.
    for (const char* sequence : hotKeySequences) {
        const vCommandLine::Verb* verb = vCommandLine::verbOf(sequence);
        // A sequence without a command-line verb registers with an empty description.
        const QString description = verb ? vCommandLine::tr(verb->description) : QString();
        if (!vGlobalHotKey::instance()->registerHotKey(sequence, true, description))
            refused << sequence;
    }
    connect(vGlobalHotKey::instance(), SIGNAL(hotKeyPressed(uint)), this, SLOT(hotKeyPressed(uint)));
    // Where no program can claim keys at all, every one fails and the
    // desktop's own shortcut settings are the way; that is not news to tell.
    if (!refused.isEmpty() && vGlobalHotKey::canRegister())
        notify(tr("Another program holds these hotkeys, so they do nothing here: %1").arg(refused.join(", ")),
               Information);
    // If the hotkey service reports that the desktop grants no hotkeys at all, the notice points
    // the user to the command-line verbs instead.
    connect(vGlobalHotKey::instance(), &vGlobalHotKey::hotKeysUnavailable, this, [this](const QString& reason) {
        notify(tr("This desktop hands out no global hotkeys to programs (%1). Bind keys in the desktop's own "
                  "shortcut settings to the commands \"vsender --upload-screen\", \"vsender --area\" and the "
                  "others that \"vsender --help\" lists.")
                   .arg(reason),
               Information);
    });
}

void vSender::applyWindowFlags(Qt::WindowFlags flags)
{
    // setWindowFlags hides the window and may replace its native window, so the window is
    // repainted, shown again and raised, and the hook library gets the possibly new handle.
    setWindowFlags(flags);
    updateBackground();
    show();
    vWindowPlacement::bringForward(this);
    dll->setHwnd(quint32(nativeWindow()));
}

bool vSender::event(QEvent* e)
{
    // dll stays null until the constructor creates it, and the window id can change before that.
    if (e->type() == QEvent::WinIdChange && dll)
        dll->setHwnd(quint32(nativeWindow()));
    return QWidget::event(e);
}

void vSender::updateBackground()
{
    vGlassLook::apply(this);
}

void vSender::restore()
{
    updateBackground();
    show();
    vWindowPlacement::bringForward(this);
}

void vSender::showLast()
{
    // The list window is parented to this one, so it is deleted with it at the latest.
    if (vAccount::instance()->isAuthorized())
        new vLast(this);
    else
        notify(tr("You're not authorized"), Information);
}

void vSender::notify(const QString& message, int kind)
{
    vNotices::post(message, kind);
}

void vSender::setLastLink(const QString& link)
{
    lastLink = link;
}

// ---------------------------------------------------------------- uploading

void vSender::uploadData(const QByteArray& data, const QString& format, const QString& fileName,
                         const QString& gallery, bool autoConvert)
{
    vUploadService::instance()->uploadData(data, format, fileName, gallery, autoConvert);
}

void vSender::uploadClipboard(int kind, const QString&)
{
    vUploadService::instance()->uploadClipboard(kind);
}

void vSender::uploadPicture(const QImage& picture, int kind)
{
    vUploadService::instance()->uploadPicture(picture, kind);
}

void vSender::followUploads()
{
    vUploadService* uploads = vUploadService::instance();
    uploads->open();
    // The service gets the address of the member dialog, which lives as long as this window.
    uploads->setQuestions(&questions);
    connect(uploads, &vUploadService::busyChanged, area, &dropArea::setBusy);
    connect(uploads, &vUploadService::refused, this, [this](const QString& message) { notify(message, Error); });
    connect(uploads, &vUploadService::started, this, &vSender::beginUpload);
    connect(uploads, &vUploadService::transferStarted, this, [this] {
        vTaskbarProgress::instance()->setState(nativeWindow(), vTaskbarProgress::Normal);
    });
    connect(uploads, &vUploadService::progress, this, &vSender::progress);
    connect(uploads, &vUploadService::finished, this, &vSender::showOutcome);
}

void vSender::beginUpload()
{
    // Marks the area busy at once rather than waiting for busyChanged, then swaps the area for a
    // progress bar that starts at zero.
    area->setBusy(true);
    area->hide();
    ui.progress->setValue(0);
    ui.progress->show();
}

void vSender::progress(qlonglong received, qlonglong total)
{
    // The bar counts in int; scale larger transfers down to fit.
    const qlonglong scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
    ui.progress->setMaximum(int(total / scale));
    ui.progress->setValue(int(received / scale));
    notify(tr("%1 bytes of %2").arg(received).arg(total), Progress);
    vTaskbarProgress::instance()->setValue(nativeWindow(), received, total);
}

void vSender::showOutcome(const vUploadOutcome& outcome)
{
    // Whatever the outcome, the window returns to its idle look before the result is handled.
    vTaskbarProgress::instance()->setState(nativeWindow(), vTaskbarProgress::NoProgress);
    area->setBusy(false);
    area->show();
    ui.progress->hide();

    // A cancelled upload leaves the previous link and reply in place and shows no failure.
    if (outcome.cancelled) {
        area->stopGallery();
        return;
    }
    if (!outcome.succeeded()) {
        showFailure(outcome.error);
        return;
    }

    lastReply = outcome.reply;
    lastOutcome = outcome;
    lastLink = outcome.link;
    area->setStatus(tr("OK"));
    area->setToolTip(dropArea::copyHint(lastLink));
    // The lambda captures the link by value, so a later upload cannot change which link it
    // reports; if the desktop refuses the clipboard, offerLink lets a click copy the link instead.
    vClipboard::setText(lastLink, this, [this, link = lastLink](bool onClipboard) {
        if (onClipboard)
            notify(link, Uploaded);
        else
            offerLink(link);
    });
    vTiming::mark("link on the clipboard");
    appendToLog(lastLink);
    vTiming::mark("window and tray told");
    // finished is emitted only for a successful upload; cancelled and failed ones return before
    // this point.
    emit finished();
}

// A click on the window or the balloon is an input event the desktop
// takes as leave to set the clipboard.
void vSender::offerLink(const QString& link)
{
    // A stale offer from an earlier upload is ignored once a newer link has replaced it.
    if (link != lastLink)
        return;
    area->setStatus(tr("Click to\ncopy link"));
    // The hidden window is brought back so there is something to click.
    if (!isVisible())
        restore();
    if (trayIcon)
        trayIcon->offerLink(link);
}

void vSender::showFailure(const QString& text)
{
    area->stopGallery();
    area->setStatus(text);
    notify(text, Error);
}

void vSender::appendToLog(const QString& link)
{
    QFile log(vConfigFiles::linkLog());
    // The log is written only if its file already exists, so creating that file is what turns
    // logging on; if the file cannot be opened, the link is simply not logged.
    if (!log.exists() || !log.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(&log);
    // Qt 5 streams default to the locale's codec, so UTF-8 is set explicitly.
    stream.setCodec("UTF-8");
    stream << link << Qt::endl;
}

void vSender::changed(const QString& file, const QString& gallery)
{
    QString problem;
    // problem is filled by openFile and handed on with the result, whether the file opened or not.
    uploadOpened(vUploadRequest::openFile(file, &problem), problem, file, gallery);
}

// Uploads a file opened for it; the drop area stops waiting for it when it
// could not be opened.
void vSender::uploadOpened(const QSharedPointer<QFile>& source, const QString& problem, const QString& file,
                           const QString& gallery)
{
    // When the service declines the file and no upload is running, the area drops its waiting
    // text; a busy area keeps showing the running upload.
    if (!vUploadService::instance()->uploadOpened(source, problem, file, gallery) && !area->isBusy())
        area->setStatus(dropArea::idleText());
}

void vSender::changed(const QString& file)
{
    changed(file, QString());
}

bool vSender::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    // Asking for the id of a window not made yet would make it.
    const WId window = windowHandle() && windowHandle()->handle() ? nativeWindow() : 0;
    if (!vCopyData::isAddressedTo(eventType, message, window))
        return false;
    // Messages addressed here are ignored unless the enableMP setting is on; returning false lets
    // them go on to normal processing.
    if (!vSettings::instance()->getBool("enableMP", false))
        return false;
    const QString path = vDll::pathFromText(vCopyData::take(message, vDll::maxTextUnits));
    QString problem;
    uploadOpened(vDll::openPicture(path, &problem), problem, path, QString());
    // true marks the message as handled even when the picture could not be opened.
    return true;
}

void vSender::clicked()
{
    if (lastLink.isEmpty())
        return;
    // A click copies the link once and then clears all three remembered results, so a second
    // click, a preview or the T key does nothing until the next upload.
    vClipboard::setText(lastLink);
    area->setStatus(dropArea::idleText());
    area->setToolTip(QString());
    lastReply.clear();
    lastLink.clear();
    lastOutcome = vUploadOutcome();
}

void vSender::showPreview()
{
    if (lastLink.isEmpty())
        return;
    // The fallbacks run from the server's reply, through its thumbnail link, to the local file or
    // the bytes that were sent; only the first one available is shown.
    if (!lastReply.isEmpty())
        new vPreview(lastReply, nullptr, lastOutcome.saved ? vPreview::SavedFile : vPreview::Thumbnail);
    else if (!lastOutcome.thumbnailLink.isEmpty())
        new vPreview(lastOutcome.thumbnailLink, nullptr, vPreview::Link);
    else if (!lastOutcome.sentFile.isEmpty())
        new vPreview(lastOutcome.sentFile, nullptr, vPreview::SavedFile);
    else if (!lastOutcome.sentData.isEmpty())
        vPreview::ofSentPicture(lastOutcome.sentData, nullptr);
}

// ---------------------------------------------------------------- commands

void vSender::hotKeyPressed(uint k)
{
    // -1 stands for no match and falls to the default case; if two sequences share a code, the
    // first one wins.
    int matched = -1;
    for (int i = 0; i < int(sizeof hotKeySequences / sizeof *hotKeySequences) && matched < 0; ++i) {
        if (vGlobalHotKey::hotKeyCode(hotKeySequences[i]) == k)
            matched = i;
    }
    switch (matched) {
    case SendJpegKey:
        // uploadClipboard ignores its gallery argument, so an empty one is passed.
        uploadClipboard(Jpeg, QString());
        break;
    case SendPngKey:
        uploadClipboard(Png, QString());
        break;
    case RestoreKey:
        restore();
        break;
    case ScreenshotKey:
        copyScreenshotToClipboard(false);
        break;
    case HighlighterKey:
        // Unlike the area selector and the webcam, a press here creates a new window each time,
        // with no parent.
        new vHighlighter;
        break;
    case UploadScreenshotKey:
        copyScreenshotToClipboard(true);
        break;
    case AreaSelectorKey:
        openAreaSelector();
        break;
    case WebCamKey:
        openOnce(webCam, webCamOpening, [this] { return vWebCamModule::open(this); });
        break;
    case FilterKey:
        new vFilter;
        break;
    case SettingsKey:
        vSettings::instance()->showDialog(0);
        break;
    case SaveToFileKey:
        toggleSaveToFile();
        break;
    default:
        break;
    }
}

void vSender::copyScreenshotToClipboard(bool upload)
{
    // The timeline is labelled with the hotkey of each variant.
    vTiming::begin(upload ? "Alt+A" : "Alt+S");
    vDesktopManager::instance()->grabScreenshot(this, [this, upload](const QPixmap& shot) {
        vTiming::mark("grabbed");
        const QImage image = shot.toImage();
        vTiming::mark("converted to an image");
        // A null image ends the action without a notice here.
        if (image.isNull())
            return;
        if (upload) {
            uploadPicture(image, PngAutoConvert);
        } else {
            vClipboard::setImage(image);
            vTiming::mark("picture on the clipboard");
        }
    });
}

void vSender::openAreaSelector()
{
    openOnce(areaSelector, areaSelectorOpening, [this] { return new vAreaSelector; });
}

void vSender::toggleSaveToFile()
{
    // The stored value is read and flipped, so each press toggles it; when it was never set, the
    // first press turns it on.
    const bool enabled = !vSettings::instance()->getBool("s2fEnabled", false);
    vSettings::instance()->setValue("s2fEnabled", enabled);
    notify(enabled ? tr("Save to file is enabled") : tr("Save to file is disabled"), Information);
}

void vSender::logout()
{
    vAccount::instance()->setPasskey(QString());
    vAccount::instance()->setUserName(QString());
    notify(tr("You're logged out"), Information);
}

void vSender::keyPressEvent(QKeyEvent* e)
{
    // Both sides are virtual key codes, the key's position in windowKeys decides the action, and
    // only the first match runs.
    const uint key = vKeyboard::virtualKey(e);
    for (const char* letter = windowKeys; *letter; ++letter) {
        if (key != vGlobalHotKey::virtualKeyOf(QChar(*letter)))
            continue;
        switch (*letter) {
        case 'T':
        case 'P':
            showPreview();
            break;
        case 'H':
            hide();
            break;
        case 'B':
            uploadClipboard(Jpeg, QString());
            break;
        case 'N':
            uploadClipboard(Png, QString());
            break;
        case 'W':
            // A Wayland compositor ignores the wish and would only get a new
            // window in place of this one.
            if (vWindowPlacement::byProgram())
                applyWindowFlags(windowFlags() ^ Qt::WindowStaysOnTopHint);
            break;
        case 'R':
            vExternal::instance(this)->registerAccount();
            break;
        case 'A':
            vExternal::instance(this)->login();
            break;
        case 'D':
            logout();
            break;
        case 'L':
            showLast();
            break;
        case 'S':
            vSettings::instance()->showDialog(0);
            break;
        default:
            break;
        }
        // After the first letter whose key matches, no other letters are checked; a key that
        // matches none is ignored.
        return;
    }
}

// ---------------------------------------------------------------- window

void vSender::mousePressEvent(QMouseEvent* event)
{
    placement.pressed(this, event);
}

void vSender::mouseMoveEvent(QMouseEvent* event)
{
    placement.dragged(this, event);
}

void vSender::paintEvent(QPaintEvent*)
{
    vGlassLook::paint(this);
}

void vSender::closeEvent(QCloseEvent*)
{
    // Closing ends the service and drops the tray icon; the pointer is set to null so that the
    // destructor's delete and offerLink's check find nothing left.
    vUploadService::instance()->close();
    delete trayIcon;
    trayIcon = nullptr;
    vTaskbarProgress::instance()->release();
}
