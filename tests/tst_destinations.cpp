/*
 * Checks that uploads reach the uploader chosen in vDestinations and not the image server.
 * initTestCase writes an .sxcu definition that points at the local RawHttpServer `host`, imports
 * it and opens the window. init then chooses that uploader again and resets the replies, the link
 * log, the balloons and the clipboard, so every test starts from the same point. Each test starts
 * an upload through a hotkey, a clipboard file, a drop, a command or `window->changed`, and waits
 * until vUploadService is idle. It then compares the host's request, the clipboard, the last link,
 * the status text, the log under XDG_DATA_HOME and the balloons. cleanup waits for idle again so
 * that no upload carries over into the next test.
 */
#include "dropArea.h"
#include "vBalloonRecorder.h"
#include "vCommandLine.h"
#include "vDestinations.h"
#include "vGlobalHotKey.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vModalAnswer.h"
#include "vPreview.h"
#include "vTrayIcon.h"
#include "vUploadService.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace vTestData;

namespace {

// Header value written into the uploader definition; the routing test compares it byte for byte
// with the Authorization header the host receives.
const QByteArray secret = "Bearer s3cret-t0ken-value";

// A host whose answer names the stored file by id; the link carries the
// uploaded file's name, so that every file of a series has its own.
QByteArray uploaderFor(const QString& address)
{
    return QString("{ \"Version\": \"14.1.0\", \"Name\": \"Stand-in\", \"RequestURL\": \"http://%1/up\","
                   " \"Body\": \"MultipartFormData\", \"FileFormName\": \"file\","
                   " \"Headers\": { \"Authorization\": \"%2\" },"
                   " \"URL\": \"https://files.example/{json:id}/{filename}\","
                   " \"DeletionURL\": \"https://files.example/d/{json:del}\","
                   " \"ThumbnailURL\": \"{json:thumb}\","
                   " \"ErrorMessage\": \"{json:error.message}\" }")
        .arg(address, QString::fromLatin1(secret))
        .toUtf8();
}

QByteArray storedAnswer()
{
    return "{\"id\":\"x7\",\"del\":\"k9\"}";
}

// An uploader that asks for the album before anything goes out.
QByteArray askingUploaderFor(const QString& address)
{
    // The {prompt:Album|shots} argument is expected to open a question dialog whose answer field
    // starts as "shots"; whatever text is accepted is sent as the multipart field "album".
    return QString("{ \"Version\": \"14.1.0\", \"Name\": \"Asking\", \"RequestURL\": \"http://%1/ask\","
                   " \"FileFormName\": \"file\", \"Arguments\": { \"album\": \"{prompt:Album|shots}\" },"
                   " \"URL\": \"https://files.example/{json:id}\" }")
        .arg(address)
        .toUtf8();
}

// Returns the first context-menu entry that owns a submenu, or nullptr; the tray test relies on
// that submenu being the destinations menu.
QMenu* destinationsMenu(vTrayIcon* tray)
{
    for (QAction* action : tray->contextMenu()->actions()) {
        if (action->menu())
            return action->menu();
    }
    return nullptr;
}

// Exact match on the entry text; the first match wins and nullptr means no such entry.
QAction* trayEntry(vTrayIcon* tray, const QString& text)
{
    for (QAction* action : tray->contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Only a visible preview counts, so a preview closed by an earlier row but still alive is skipped.
vPreview* openPreview()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<vPreview*>(widget); preview && preview->isVisible())
            return preview;
    }
    return nullptr;
}

// The drag-enter goes first, as a real drag would deliver it. The stack QMimeData outlives both
// events because sendEvent delivers them synchronously.
void drop(dropArea* area, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

} // namespace

// Every way into an upload goes to the destination chosen, and its link is
// treated as an image-server link is; the image server keeps galleries.
class DestinationsTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyUploadGoesToTheChosenUploader_data();
    void everyUploadGoesToTheChosenUploader();
    void failureLeavesClipboardAndLogAlone_data();
    void failureLeavesClipboardAndLogAlone();
    void severalDroppedFilesGiveOneLinkPerLine();
    void galleriesStayOnTheImageServer();
    void choosingTheServerAgainSendsThere();
    void trayChoosesTheDestination();
    void deletionLinkOfTheLastUpload();
    void previewShowsTheThumbnailElseThePictureSent_data();
    void previewShowsTheThumbnailElseThePictureSent();
    void questionsAreAskedAndCancellingSendsNothing();

private:
    QString logPath() const;
    void waitUntilIdle();

    RawHttpServer host;
    QTemporaryDir dir;
    QString configuration;
};

void DestinationsTest::initTestCase()
{
    // Both XDG variables are set before the import and before the window opens, so the destination
    // choice and the link log are stored inside the temporary directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
    QFile::remove(QCoreApplication::applicationDirPath() + "/last.txt");
    // logPath lives in this folder, and init writes an empty log there before every test.
    QVERIFY(QDir().mkpath(dir.path() + "/data/vsender"));
    QVERIFY(host.listen());
    const QString file = writeFile(dir.path() + "/stand-in.sxcu", uploaderFor(host.address()));
    QString name;
    QString error;
    // Import must succeed, and the name it reports comes from the definition's "Name" key; the
    // later tests choose the uploader by that name.
    QVERIFY2(vDestinations::instance()->import(file, &name, &error), qPrintable(error));
    QCOMPARE(name, QString("Stand-in"));
    QVERIFY(openAndShowWindow());
}

void DestinationsTest::init()
{
    QString error;
    // Chosen again every time because some tests switch to "server" and leave it chosen.
    QVERIFY(vDestinations::instance()->choose("Stand-in", &error));
    vSettings::instance()->setValue("s2fEnabled", false);
    host.setBehaviour(RawHttpServer::Answer);
    host.setReply(200, storedAnswer());
    server.setReply(200, "stored.png");
    // An empty log and a "sentinel" clipboard let the failure tests prove that neither was
    // touched.
    writeFile(logPath(), QByteArray());
    balloons->clear();
    QGuiApplication::clipboard()->setText("sentinel");
}

void DestinationsTest::cleanup()
{
    waitUntilIdle();
}

QString DestinationsTest::logPath() const
{
    return dir.path() + "/data/vsender/last.txt";
}

void DestinationsTest::waitUntilIdle()
{
    // Polls the shared upload service for up to 15 s; both the tests and cleanup call this so no
    // upload is still running when the next step begins.
    QTRY_VERIFY_WITH_TIMEOUT(!vUploadService::instance()->isBusy(), 15000);
}

void DestinationsTest::everyUploadGoesToTheChosenUploader_data()
{
    // "way" picks the trigger. An empty fileName marks triggers that send a picture with no file
    // of its own, so the expected name is read from the request instead.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("clipboard picture, Alt+N") << "clipboard" << "";
    QTest::newRow("copied file, Alt+B") << "copied" << "copied.png";
    QTest::newRow("dropped file") << "dropped" << "dropped.png";
    QTest::newRow("file named at start") << "named" << "named.png";
    QTest::newRow("screen, Alt+A") << "screen" << "";
}

void DestinationsTest::everyUploadGoesToTheChosenUploader()
{
    QFETCH(QString, way);
    QFETCH(QString, fileName);
    // Counts taken first so the waits and the final comparison concern only this row's requests.
    const int serverRequests = server.requests().size();
    const int hostRequests = host.requests().size();
    const QString file = fileName.isEmpty() ? QString() : writeFile(dir.path() + "/" + fileName, samplePicture());
    if (way == "clipboard") {
        QGuiApplication::clipboard()->setImage(QImage::fromData(samplePicture()));
        window->hotKeyPressed(vGlobalHotKey::hotKeyCode("Alt+N"));
    } else if (way == "copied") {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file)});
        QGuiApplication::clipboard()->setMimeData(mime);
        window->hotKeyPressed(vGlobalHotKey::hotKeyCode("Alt+B"));
    } else if (way == "dropped") {
        drop(window->getDropArea(), {file});
    } else if (way == "named") {
        vCommand command;
        command.file = file;
        window->runCommand(command);
    } else {
        window->hotKeyPressed(vGlobalHotKey::hotKeyCode("Alt+A"));
    }
    QVERIFY(host.waitForRequests(hostRequests + 1));
    waitUntilIdle();

    const RawHttpServer::Request request = host.requests().last();
    QCOMPARE(request.target, QByteArray("/up"));
    QCOMPARE(request.header("Authorization"), secret);
    const ImagePart part = imagePartOf(request.body);
    QVERIFY(!part.data.isEmpty());
    const QString sentName = fileName.isEmpty() ? part.fileName : fileName;
    if (!fileName.isEmpty())
        QCOMPARE(part.fileName, fileName);
    const QString link = "https://files.example/x7/" + sentName;
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), link);
    QCOMPARE(window->getLastLink(), link);
    QCOMPARE(statusOf(window->getDropArea()), QString("OK"));
    // The log holds exactly this one link plus a newline, because init emptied it.
    QCOMPARE(readFile(logPath()), (link + "\n").toUtf8());
    QTRY_VERIFY(balloons->last().startsWith("Screenshot was successfully uploaded | "));
    QVERIFY(balloons->last().endsWith(link));
    // The image server must have received nothing, proving the upload did not also go there.
    QCOMPARE(server.requests().size(), serverRequests);
}

void DestinationsTest::failureLeavesClipboardAndLogAlone_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    // 413 with a JSON error body goes through the ErrorMessage template; 500 with a body that is
    // not JSON falls back to "HTTP " plus the status.
    QTest::newRow("error message") << 413 << QByteArray("{\"error\":{\"message\":\"Too large\"}}") << "E:Too large";
    QTest::newRow("bare status") << 500 << QByteArray("oops") << "E:HTTP 500";
}

void DestinationsTest::failureLeavesClipboardAndLogAlone()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    host.setReply(status, answer);
    const QString file = writeFile(dir.path() + "/failing.png", samplePicture());
    // Uploads the file directly, without any drag or hotkey.
    window->changed(file);
    waitUntilIdle();
    QTRY_COMPARE(statusOf(window->getDropArea()), shown);
    QTRY_COMPARE(balloons->last(), "Error | " + shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
    QCOMPARE(readFile(logPath()), QByteArray());
}

void DestinationsTest::severalDroppedFilesGiveOneLinkPerLine()
{
    const int before = host.requests().size();
    QStringList files;
    for (const QString& name : {"one.png", "two.png", "three.png"})
        files << writeFile(dir.path() + "/" + name, samplePicture());
    drop(window->getDropArea(), files);
    QVERIFY(host.waitForRequests(before + 3));
    waitUntilIdle();
    const QString links = "https://files.example/x7/one.png\nhttps://files.example/x7/two.png\n"
                          "https://files.example/x7/three.png";
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), links);
    QCOMPARE(readFile(logPath()), (links + "\n").toUtf8());
    QCOMPARE(host.requests().size(), before + 3);
}

void DestinationsTest::galleriesStayOnTheImageServer()
{
    const int hostRequests = host.requests().size();
    const int serverRequests = server.requests().size();
    // Passing a gallery id sends the file to the image server even though the custom uploader is
    // chosen; the host count must stay unchanged.
    window->changed(writeFile(dir.path() + "/gallery.png", samplePicture()), "0123456789abcdef0123456789abcdef");
    QVERIFY(server.waitForRequests(serverRequests + 1));
    waitUntilIdle();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), "http://" + server.address() + "/stored.png");
    QCOMPARE(host.requests().size(), hostRequests);
}

void DestinationsTest::choosingTheServerAgainSendsThere()
{
    QString error;
    // "server" is the name under which the image server is chosen; it is also what the destination
    // file holds after the tray picks it.
    QVERIFY(vDestinations::instance()->choose("server", &error));
    const int hostRequests = host.requests().size();
    const int serverRequests = server.requests().size();
    window->changed(writeFile(dir.path() + "/server.png", samplePicture()));
    QVERIFY(server.waitForRequests(serverRequests + 1));
    waitUntilIdle();
    const QString link = "http://" + server.address() + "/stored.png";
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), link);
    QCOMPARE(readFile(logPath()), (link + "\n").toUtf8());
    QCOMPARE(host.requests().size(), hostRequests);
}

void DestinationsTest::trayChoosesTheDestination()
{
    vTrayIcon* tray = window->getTrayIcon();
    QMenu* menu = destinationsMenu(tray);
    QVERIFY(menu);
    QCOMPARE(menu->title(), QString("Upload to"));
    // Lists the submenu entries, marking the checked one with "=checked", so one comparison covers
    // both the order and the check state.
    const auto entries = [menu] {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text() + (action->isChecked() ? "=checked" : "");
        return texts;
    };
    QCOMPARE(entries(), (QStringList{"Image server", "Stand-in=checked"}));
    // The tooltip names the custom uploader only while it is chosen; once the image server is
    // chosen the line disappears.
    QVERIFY(tray->toolTip().endsWith("\nUploads go to \"Stand-in\""));

    // Triggering an entry stores the choice at once as its name followed by a newline.
    menu->actions().at(0)->trigger();
    QCOMPARE(readFile(vDestinations::destinationFile()), QByteArray("server\n"));
    QCOMPARE(entries(), (QStringList{"Image server=checked", "Stand-in"}));
    QVERIFY(!tray->toolTip().contains("Uploads go to"));

    menu->actions().at(1)->trigger();
    QCOMPARE(readFile(vDestinations::destinationFile()), QByteArray("Stand-in\n"));
    QCOMPARE(vDestinations::instance()->chosen(), QString("Stand-in"));
}

void DestinationsTest::deletionLinkOfTheLastUpload()
{
    vTrayIcon* tray = window->getTrayIcon();
    QAction* entry = trayEntry(tray, "Copy deletion link");
    QVERIFY(entry);
    window->changed(writeFile(dir.path() + "/deletable.png", samplePicture()));
    waitUntilIdle();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("https://files.example/x7/deletable.png"));
    QVERIFY(entry->isVisible());
    entry->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://files.example/d/k9"));

    // A failure keeps the last upload's link; an upload without one hides it.
    host.setReply(500, "no");
    window->changed(writeFile(dir.path() + "/failing.png", samplePicture()));
    waitUntilIdle();
    QVERIFY(entry->isVisible());
    QString error;
    QVERIFY(vDestinations::instance()->choose("server", &error));
    window->changed(writeFile(dir.path() + "/server.png", samplePicture()));
    waitUntilIdle();
    // The image server upload leaves no deletion link, so the entry is expected to hide.
    QTRY_VERIFY(!entry->isVisible());
}

void DestinationsTest::previewShowsTheThumbnailElseThePictureSent_data()
{
    // "thumbnail" makes the answer carry a thumb link; "fromFile" chooses between a file upload
    // and a clipboard picture.
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("thumbnail link") << true << true;
    QTest::newRow("file sent") << false << true;
    QTest::newRow("picture sent") << false << false;
}

void DestinationsTest::previewShowsTheThumbnailElseThePictureSent()
{
    QFETCH(bool, thumbnail);
    QFETCH(bool, fromFile);
    // The thumbnail the host serves is not the picture sent: a red square.
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    host.setRawReplyFor("/thumb", RawHttpServer::response(pngOf(red)));
    // Without a thumbnail the answer is the same as storedAnswer; with one it adds "thumb"
    // pointing at the red PNG served by the host.
    const QString thumb = thumbnail ? ",\"thumb\":\"http://" + host.address() + "/thumb\"" : QString();
    host.setReply(200, "{\"id\":\"x7\",\"del\":\"k9\"" + thumb.toUtf8() + "}");
    if (fromFile) {
        window->changed(writeFile(dir.path() + "/shown.png", samplePicture()));
    } else {
        QGuiApplication::clipboard()->setImage(QImage::fromData(samplePicture()));
        window->hotKeyPressed(vGlobalHotKey::hotKeyCode("Alt+N"));
    }
    waitUntilIdle();
    QTRY_VERIFY(QGuiApplication::clipboard()->text().startsWith("https://files.example/x7/"));
    window->activateWindow();
    // With the window active, the T key is expected to open the preview of the last upload.
    QTest::keyClick(window, Qt::Key_T);
    QTRY_VERIFY(openPreview());
    vPreview* preview = openPreview();
    const auto shown = [preview] {
        const QLabel* label = preview->findChild<QLabel*>("label");
        // Null image until the label holds a pixmap, so the QTRY below waits for the picture to be
        // loaded.
        return label && label->pixmap() ? label->pixmap()->toImage() : QImage();
    };
    QTRY_VERIFY(!shown().isNull());
    const QImage picture = shown();
    const QRgb centre = picture.pixel(picture.width() / 2, picture.height() / 2);
    // A red centre pixel proves the thumbnail is shown. Otherwise the shown size must equal the
    // sent picture's size scaled to fit it while keeping its aspect ratio, i.e. the same
    // proportions.
    if (thumbnail)
        QCOMPARE(centre, QColor(Qt::red).rgb());
    else
        QCOMPARE(picture.size(), QImage::fromData(samplePicture()).size().scaled(picture.size(), Qt::KeepAspectRatio));
    preview->close();
}

void DestinationsTest::questionsAreAskedAndCancellingSendsNothing()
{
    const QString file = writeFile(dir.path() + "/asking.sxcu", askingUploaderFor(host.address()));
    QString name;
    QString error;
    // Importing the asking uploader also makes it the chosen one, as the request reaching the host
    // afterwards shows.
    QVERIFY2(vDestinations::instance()->import(file, &name, &error), qPrintable(error));
    const int before = host.requests().size();
    // The handler is registered before the upload starts, because the question dialog opens
    // modally during `changed`.
    answerNextModal<QDialog>([](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QString("vUploaderQuestionClass"));
        auto* answer = dialog->findChild<QLineEdit*>("answer");
        QVERIFY(answer);
        QCOMPARE(answer->text(), QString("shots"));
        answer->setText("holiday");
        dialog->accept();
    });
    window->changed(writeFile(dir.path() + "/asked.png", samplePicture()));
    QVERIFY(host.waitForRequests(before + 1));
    waitUntilIdle();
    // Checks the raw multipart field to prove the edited answer, not the default, was sent.
    QVERIFY(host.requests().last().body.contains("name=\"album\"\r\n\r\nholiday\r\n"));

    balloons->clear();
    QGuiApplication::clipboard()->setText("sentinel");
    answerNextModal<QDialog>([](QDialog* dialog) { dialog->reject(); });
    window->changed(writeFile(dir.path() + "/cancelled.png", samplePicture()));
    waitUntilIdle();
    // The extra wait leaves time for a late request to appear; cancelling must send nothing, and
    // must leave no balloon, an unchanged clipboard and the idle status.
    QTest::qWait(200);
    QCOMPARE(host.requests().size(), before + 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("sentinel"));
    QCOMPARE(balloons->balloons(), QStringList());
    QCOMPARE(statusOf(window->getDropArea()), QString("drop\nhere"));
}

QTEST_MAIN(DestinationsTest)
#include "tst_destinations.moc"
