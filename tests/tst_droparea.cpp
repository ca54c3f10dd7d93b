/*
 * Tests dropArea: its size text, which drags it accepts, and the uploads that follow a drop.
 * Without a login only the first dropped file is uploaded. With a passkey and user name a vGallery
 * dialog opens, and once a gallery is chosen or created the files go up one by one, oldest first,
 * before the gallery link is copied. init points serverAddress at the inherited RawHttpServer.
 * cleanup closes any open gallery, releases held answers, waits until the drop area is idle and
 * clears the account, so a login never carries over into the next test.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vGallery.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTestData.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace vTestData;

namespace {

// Fixed gallery id of 32 characters, the length the gallery test checks in ids from the reference
// server; it is expected back in the gallery field and in the final link.
const QString galleryId = "0123456789abcdef0123456789abcdef";

// The caller owns the returned object; both drag helpers hold it in a QScopedPointer.
QMimeData* mimeWith(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

bool dragOver(dropArea* area, const QStringList& paths)
{
    QScopedPointer<QMimeData> mime(mimeWith(paths));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.data(), Qt::LeftButton, Qt::NoModifier);
    // Starting unaccepted makes the result reflect only what the drop area decided.
    enter.setAccepted(false);
    QApplication::sendEvent(area, &enter);
    return enter.isAccepted();
}

// A drop as the window system delivers it: the drag enters, then ends here.
void drop(dropArea* area, const QStringList& paths)
{
    // The data lives until both synchronous sendEvent calls have returned.
    QScopedPointer<QMimeData> mime(mimeWith(paths));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.data(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, mime.data(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

vGallery* openGallery()
{
    // Only visible galleries count, so one already closed is ignored.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* gallery = qobject_cast<vGallery*>(widget);
        if (gallery && gallery->isVisible())
            return gallery;
    }
    return nullptr;
}

} // namespace

class DropAreaTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizeText_data();
    void sizeText();
    void dragIsAcceptedByItsFirstEntry_data();
    void dragIsAcceptedByItsFirstEntry();
    void dropWithoutLoginUploadsOnlyTheFirst();
    void galleryUploadsOldestFirstAndCopiesGalleryLink();
    void galleryKeepsWindowBusyUntilItsLastUpload();
    void failedGalleryUploadEndsTheSequence_data();
    void failedGalleryUploadEndsTheSequence();
    void closingGalleryDialogUploadsNothing();

private:
    QStringList makeFiles(const QStringList& names, const QList<int>& ageInMinutes);
    bool dropIntoChosenGallery(const QStringList& files);
    void waitUntilIdle();

    QTemporaryDir dir;
};

void DropAreaTest::initTestCase()
{
    QVERIFY(QDir(dir.path()).mkpath("folder"));
    QVERIFY(openAndShowWindow());
}

void DropAreaTest::init()
{
    vSettings::instance()->setValue("serverAddress", server.address());
    server.setBehaviour(RawHttpServer::Answer);
    server.setReply(200, "stored.png");
    balloons->clear();
    QGuiApplication::clipboard()->setText("sentinel");
}

void DropAreaTest::cleanup()
{
    if (vGallery* gallery = openGallery())
        gallery->close();
    // Releases any request a NeverAnswer test left hanging, so the drop area can become idle
    // before the account is cleared.
    server.answerHeld();
    waitUntilIdle();
    vAccount::instance()->setPasskey(QString());
    vAccount::instance()->setUserName(QString());
}

void DropAreaTest::waitUntilIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 15000);
}

// Each file is written with "content of <name>" so a stored copy can be matched to its name. Its
// modification time is set back by the given minutes, e.g. {3, 2, 1} makes the first file three
// minutes old and the oldest; a missing age is read as 0, meaning now.
QStringList DropAreaTest::makeFiles(const QStringList& names, const QList<int>& ageInMinutes)
{
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        QFile file(dir.filePath(names[i]));
        file.open(QIODevice::WriteOnly);
        file.write("content of " + names[i].toUtf8());
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ageInMinutes.value(i)),
                         QFileDevice::FileModificationTime);
        paths.append(file.fileName());
    }
    return paths;
}

// Drops the files and answers the gallery dialog as a user choosing a
// gallery would: the choice is reported, then the dialog closes.
bool DropAreaTest::dropIntoChosenGallery(const QStringList& files)
{
    drop(window->getDropArea(), files);
    vGallery* gallery = nullptr;
    if (!QTest::qWaitFor([&] { return (gallery = openGallery()) != nullptr; }))
        return false;
    emit gallery->selected(galleryId);
    gallery->reject();
    return true;
}

void DropAreaTest::sizeText_data()
{
    // Cases taken from the rows: 1024 stays in Bytes while 1500 shows as 1 KiB, so a unit is used
    // only above 1024 of the smaller one and the number is cut down to a whole value; the unit is
    // placed after a line break.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing") << qint64(0) << "0\nBytes";
    QTest::newRow("exactly 1 KiB") << qint64(1024) << "1024\nBytes";
    QTest::newRow("1500 bytes") << qint64(1500) << "1\nKiB";
    QTest::newRow("exactly 1 MiB") << qint64(1048576) << "1024\nKiB";
    QTest::newRow("exactly 1 GiB") << qint64(1073741824) << "1024\nMiB";
    QTest::newRow("5 GiB") << qint64(5) * 1073741824 << "5\nGiB";
}

void DropAreaTest::sizeText()
{
    QFETCH(qint64, total);
    QFETCH(QString, shown);
    QCOMPARE(dropArea::sizeText(total), shown);
}

void DropAreaTest::dragIsAcceptedByItsFirstEntry_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shown");

    QTest::newRow("one file") << QStringList{"small"} << true << "1\nKiB";
    // Two files of 3 GiB add up to 6 GiB, beyond 32-bit range, so the total needs qint64.
    QTest::newRow("sizes add up past 4 GiB") << QStringList{"big", "big2"} << true << "6\nGiB";
    // A folder adds what the file system reports as its size.
    QTest::newRow("file, then folder") << QStringList{"small", "folder"} << true
                                       << dropArea::sizeText(1500 + QFileInfo(dir.filePath("folder")).size());
    // Acceptance depends on the first entry alone: a folder first or a missing file is refused,
    // and the status keeps its idle text.
    QTest::newRow("folder first") << QStringList{"folder", "small"} << false << "drop\nhere";
    QTest::newRow("missing file") << QStringList{"gone"} << false << "drop\nhere";
}

void DropAreaTest::dragIsAcceptedByItsFirstEntry()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);
    QFile small(dir.filePath("small"));
    small.open(QIODevice::WriteOnly);
    small.write(QByteArray(1500, 'x'));
    small.close();
    for (const QString& name : {"big", "big2"}) {
        QFile big(dir.filePath(name));
        big.open(QIODevice::WriteOnly);
        // Resizing creates the large files without writing their contents.
        big.resize(qint64(3) * 1073741824); // sparse: costs no disk space
    }
    QStringList paths;
    for (const QString& entry : entries)
        paths.append(dir.filePath(entry));
    dropArea* area = window->getDropArea();
    // A known idle text before each row, so the leave event's restore can be checked.
    area->setStatus("drop\nhere");

    QCOMPARE(dragOver(area, paths), accepted);
    QCOMPARE(statusOf(area), shown);

    QDragLeaveEvent leave;
    QApplication::sendEvent(area, &leave);
    QCOMPARE(statusOf(area), QString("drop\nhere"));

    // A running upload refuses every drag.
    area->setBusy(true);
    QVERIFY(!dragOver(area, {dir.filePath("small")}));
    area->setBusy(false);
}

void DropAreaTest::dropWithoutLoginUploadsOnlyTheFirst()
{
    const QStringList files = makeFiles({"a.png", "b.png", "c.png"}, {3, 2, 1});
    const int before = server.requests().size();

    drop(window->getDropArea(), files);
    QVERIFY(server.waitForRequests(before + 1));
    waitUntilIdle();
    // The pause gives any extra upload or gallery dialog time to appear before the test checks
    // that none did.
    QTest::qWait(300);

    QVERIFY(!openGallery());
    QCOMPARE(server.requests().size(), before + 1);
    QVERIFY(server.requests().last().body.contains("filename=\"a.png\""));
    QCOMPARE(QGuiApplication::clipboard()->text(), "http://" + server.address() + "/stored.png");
}

void DropAreaTest::galleryUploadsOldestFirstAndCopiesGalleryLink()
{
    ReferenceServer reference;
    QVERIFY(reference.start());
    QVERIFY(reference.addAccount("alice", "alice-passkey"));
    // Uses the reference server instead of RawHttpServer, so gallery creation and the gallery.php
    // lookup answer for real.
    vSettings::instance()->setValue("serverAddress", reference.address());
    vAccount::instance()->setPasskey("alice-passkey");
    vAccount::instance()->setUserName("alice");
    const QStringList files = makeFiles({"new.png", "old.png", "mid.png"}, {1, 30, 10});

    drop(window->getDropArea(), files);
    vGallery* gallery = nullptr;
    QTRY_VERIFY((gallery = openGallery()));
    // The drop area reports busy while the gallery dialog is open.
    QVERIFY(window->getDropArea()->isBusy());
    QTest::mouseClick(gallery->findChild<QPushButton*>("createNew"), Qt::LeftButton);
    gallery->findChild<QLineEdit*>("nameEdit")->setText("Holiday 2026");
    gallery->findChild<QTextEdit*>("descEdit")->setPlainText("three pictures");
    QTest::mouseClick(gallery->findChild<QPushButton*>("createButton"), Qt::LeftButton);

    const QString prefix = "http://" + reference.address() + "/g";
    // Creating the gallery and uploading three files can take longer, hence the 20 s limit; the
    // link is "/g" followed by a 32-character id.
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().startsWith(prefix), 20000);
    const QString link = QGuiApplication::clipboard()->text();
    const QString id = link.mid(prefix.size());
    QCOMPARE(id.size(), 32);
    QCOMPARE(statusOf(window->getDropArea()), QString("OK"));
    QCOMPARE(window->getDropArea()->toolTip(), "Click here for copy link to clipboard\n" + link);
    QCOMPARE(window->getLastLink(), link);
    QCOMPARE(balloons->last(), "Information | Click here for copy link to clipboard\n" + link);
    QVERIFY(!window->getDropArea()->isBusy());

    // With d=1 the gallery lookup answers JSON whose "images" lists the stored files; their
    // contents must appear as old, mid, new, which are 30, 10 and 1 minutes old.
    const QJsonObject info = QJsonDocument::fromJson(
        fetch("http://" + reference.address() + "/gallery.php?i=" + id + "&d=1")).object();
    const QJsonArray images = info.value("images").toArray();
    QCOMPARE(images.size(), 3);
    const QStringList oldestFirst{"old.png", "mid.png", "new.png"};
    for (int i = 0; i < 3; ++i) {
        const QString stored = images[i].toString();
        QCOMPARE(fetch("http://" + reference.address() + "/" + stored), "content of " + oldestFirst[i].toUtf8());
    }
}

void DropAreaTest::galleryKeepsWindowBusyUntilItsLastUpload()
{
    vAccount::instance()->setPasskey("key");
    vAccount::instance()->setUserName("alice");
    // NeverAnswer holds the first upload open, so the test can observe the window while the
    // sequence is in progress.
    server.setBehaviour(RawHttpServer::NeverAnswer);
    const QStringList files = makeFiles({"one.png", "two.png"}, {2, 1});
    const int before = server.requests().size();

    QVERIFY(dropIntoChosenGallery(files));
    QVERIFY(server.waitForRequests(before + 1));

    // The dialog has closed while the first picture is still on its way.
    QVERIFY(window->getDropArea()->isBusy());
    QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
    // A clipboard upload started during the gallery sequence must not send a request while the
    // drop area is busy.
    window->uploadClipboard(Png, QString());
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before + 1);

    // Releasing the held answer lets the sequence send the second file, which carries the gallery
    // id and the passkey in field "p" and has no "author" field.
    server.answerHeld();
    QVERIFY(server.waitForRequests(before + 2));
    QVERIFY(server.requests().last().body.contains("filename=\"two.png\""));
    QVERIFY(server.requests().last().body.contains("name=\"gallery\"\r\n\r\n" + galleryId.toUtf8()));
    QVERIFY(server.requests().last().body.contains("name=\"p\"\r\n\r\nkey\r\n"));
    QVERIFY(!server.requests().last().body.contains("name=\"author\""));
    server.answerHeld();
    // After the last file the copied link is the gallery link built from galleryId, not a file
    // link.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), "http://" + server.address() + "/g" + galleryId);
}

void DropAreaTest::failedGalleryUploadEndsTheSequence_data()
{
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("server error") << false;
    QTest::newRow("unreachable server") << true;
}

void DropAreaTest::failedGalleryUploadEndsTheSequence()
{
    QFETCH(bool, unreachable);
    vAccount::instance()->setPasskey("key");
    vAccount::instance()->setUserName("alice");
    // The "E:3" answer makes the first upload fail; Refuse instead makes the connection fail,
    // which is shown as "E:0 Failed to connect to " followed by more text.
    server.setReply(200, "E:3");
    if (unreachable)
        server.setBehaviour(RawHttpServer::Refuse);
    const QStringList files = makeFiles({"first.png", "second.png", "third.png"}, {3, 2, 1});
    const int before = server.requests().size();

    QVERIFY(dropIntoChosenGallery(files));
    waitUntilIdle();
    const QString shown = statusOf(window->getDropArea());
    QVERIFY2(unreachable ? shown.startsWith("E:0 Failed to connect to ") : shown == "E:3", qPrintable(shown));
    QCOMPARE(balloons->last(), "Error | " + shown);

    // A later, unrelated upload must not wake the abandoned gallery.
    server.setBehaviour(RawHttpServer::Answer);
    server.setReply(200, "later.png");
    const int sent = server.requests().size();
    // A separate upload afterwards must cause exactly one request. The totals since the drop, 2
    // with an answering server and 1 with a refused one, show that the remaining gallery files
    // were never sent.
    window->uploadData("x", "png", "later.png", QString(), false);
    QVERIFY(server.waitForRequests(sent + 1));
    waitUntilIdle();
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), sent + 1);
    QCOMPARE(server.requests().size() - before, unreachable ? 1 : 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), "http://" + server.address() + "/later.png");
}

void DropAreaTest::closingGalleryDialogUploadsNothing()
{
    vAccount::instance()->setPasskey("key");
    vAccount::instance()->setUserName("alice");
    const int before = server.requests().size();

    drop(window->getDropArea(), makeFiles({"x.png", "y.png"}, {2, 1}));
    vGallery* gallery = nullptr;
    QTRY_VERIFY((gallery = openGallery()));
    // "..." is shown while the dialog waits for a choice. Closing it without one must end the busy
    // state, restore the idle text and send nothing.
    QCOMPARE(statusOf(window->getDropArea()), QString("..."));
    gallery->close();

    QVERIFY(!window->getDropArea()->isBusy());
    QCOMPARE(statusOf(window->getDropArea()), QString("drop\nhere"));
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before);
}

QTEST_MAIN(DropAreaTest)
#include "tst_droparea.moc"
