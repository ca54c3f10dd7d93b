/*
 * Runs the uploader's image, gallery and account requests against the reference server, reached
 * through a local TLS front whose certificates come from a test authority. initTestCase makes the
 * certificates, starts the reference server and the front that listens for its port, and points
 * SSL_CERT_FILE at the authority's file before it builds the main window and the balloon recorder.
 * Before each test, init restores SSL_CERT_FILE, sets the server address to the front's https
 * address and puts a sentinel in the clipboard, so a failed upload shows as the sentinel still
 * being there. After each test, cleanup puts back the transfer timeout that the silent-server row
 * shortens.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vBoundedFetch.h"
#include "vCurlPost.h"
#include "vExternal.h"
#include "vGallery.h"
#include "vModalAnswerer.h"
#include "vNetworkAccessManager.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestCertificates.h"
#include "vTestData.h"
#include "vTlsFront.h"
#include "vTrayIcon.h"
#include "vTrustStore.h"
#include "vXClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

using namespace vTestData;

namespace {

// Reads the main clipboard, which is where the tests expect the link after an upload.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

// Image servers behind TLS: a front made here, with certificates of a test
// authority, before the reference server.
class HttpsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void redirectFromHttpToHttpsTrustsTheNamedBundle();
    void fileAndClipboardPictureBecomeHttpsLinks();
    void unverifiedServerFailsAndSaysSo_data();
    void unverifiedServerFailsAndSaysSo();
    void galleryIsCreatedOverHttps();
    void accountServiceIsReachedOverHttps();

private:
    void waitUntilIdle();

    TestCertificates certificates;
    ReferenceServer reference;
    TlsFront front;
    QTemporaryDir files;
    // Shared by every test and built once in initTestCase.
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
};

void HttpsTest::initTestCase()
{
    QVERIFY(certificates.create());
    QVERIFY(reference.start());
    QVERIFY(front.listen(reference.port(), certificates.certificateFile(TestCertificates::Loopback),
                         certificates.keyFile(TestCertificates::Loopback)));
    // Set before the window exists, so any TLS setup it triggers sees the test authority; init
    // sets it again because some rows unset or replace it.
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.caFile()));
    window = new vSender(QString());
    window->show();
    balloons = new BalloonRecorder;
}

void HttpsTest::init()
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.caFile()));
    // Every test starts from the https front, and the unverified-server rows then point elsewhere.
    vSettings::instance()->setValue("serverAddress", "https://" + front.address());
    // A successful upload replaces this value with a link and a failed one leaves it, which
    // unverifiedServerFailsAndSaysSo checks.
    QGuiApplication::clipboard()->setText("sentinel");
    balloons->clear();
}

void HttpsTest::cleanup()
{
    // Undoes the 1500 ms timeout that the silent-server row sets, so later tests get 120000 ms.
    vCurlPost::setTransferTimeout(120000);
}

void HttpsTest::waitUntilIdle()
{
    // Polls for up to 20 s until the drop area has finished, and results are read only after this.
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 20000);
}

// Qt's TLS is set up only before the first request that may use it. Here
// that is a redirect from plain http to https, the first such request of
// the run, and the server must be verified against the named bundle.
void HttpsTest::redirectFromHttpToHttpsTrustsTheNamedBundle()
{
    // A plain-http server whose /moved answers with a redirect to the front, so the run's first
    // https connection comes from following a redirect.
    RawHttpServer plain;
    QVERIFY(plain.listen());
    plain.setRawReplyFor("/moved",
                         RawHttpServer::redirect(("https://" + front.address() + "/gallery.php?i=none&d=1").toUtf8()));
    vNetworkAccessManager manager;
    // The fetch is parented to the manager and follows redirects, so it arrives only if the https
    // hop verified against the bundle named in SSL_CERT_FILE.
    vBoundedFetch* fetch = vBoundedFetch::get(&manager, QUrl("http://" + plain.address() + "/moved"),
                                              vBoundedFetch::Answer, vBoundedFetch::FollowRedirects, &manager);
    QSignalSpy finished(fetch, &vBoundedFetch::finished);
    QVERIFY(finished.wait(20000));
    QVERIFY(fetch->arrived());
    // A 3-byte page for gallery id none shows that the reply came from the reference server behind
    // the front.
    QCOMPARE(fetch->body().size(), 3);
}

void HttpsTest::fileAndClipboardPictureBecomeHttpsLinks()
{
    const QString prefix = "https://" + front.address() + "/";
    const QByteArray content = samplePicture();
    // A dropped file: the link lands in the clipboard, and fetching it over https must give back
    // exactly the bytes written.
    window->changed(writeFile(files.filePath("photo.png"), content));
    waitUntilIdle();
    QVERIFY2(clipboardText().startsWith(prefix), qPrintable(clipboardText()));
    QCOMPARE(fetch(clipboardText()), content);

    // Puts a PNG on the X clipboard directly and waits until Qt sees an image before uploading
    // from it.
    XClipboard::setData("image/png", content);
    QTRY_VERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
    window->uploadClipboard(Png, QString());
    waitUntilIdle();
    const QString link = clipboardText();
    QVERIFY2(link.startsWith(prefix) && link.endsWith(".png"), qPrintable(link));
    // Only the picture's size is compared, not its bytes, because this upload starts from the
    // clipboard image.
    QCOMPARE(QImage::fromData(fetch(link)).size(), QImage::fromData(content).size());
}

// server picks where the upload goes, trustTestAuthority whether SSL_CERT_FILE stays set, and
// shown the expected status; a shown value ending in ": " fixes only the start and requires more
// text after it.
void HttpsTest::unverifiedServerFailsAndSaysSo_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("trustTestAuthority");
    QTest::addColumn<QString>("shown");

    const QString untrusted = "E:Server certificate not trusted: ";
    QTest::newRow("authority not trusted") << "front" << false << untrusted;
    QTest::newRow("certificate for another host") << "other host" << true << untrusted;
    QTest::newRow("expired certificate") << "expired" << true << untrusted;
    QTest::newRow("plain HTTP on the https port") << "plain" << true << "E:TLS failed: ";
    QTest::newRow("handshake never answered") << "silent" << true << "E:0 SSL connection timeout";
    // trustTestAuthority is true so the variable is not unset; the test then points it at a file
    // that does not exist.
    QTest::newRow("SSL_CERT_FILE names no file") << "front" << true << "E:Cannot use the certificates in SSL_CERT_FILE: ";
}

void HttpsTest::unverifiedServerFailsAndSaysSo()
{
    QFETCH(QString, server);
    QFETCH(bool, trustTestAuthority);
    QFETCH(QString, shown);
    // Without SSL_CERT_FILE the test authority is not trusted, so the front's certificate cannot
    // be verified.
    if (!trustTestAuthority)
        qunsetenv("SSL_CERT_FILE");
    // The row is chosen by its data tag, and init restores the variable before the next row.
    if (QString(QTest::currentDataTag()).startsWith("SSL_CERT_FILE"))
        qputenv("SSL_CERT_FILE", QFile::encodeName(files.filePath("no-such-bundle.pem")));
    // Both are made for every row but listen only when the row needs them, and they go away when
    // the row ends.
    TlsFront otherFront;
    RawHttpServer silent;
    QString address = front.address();
    // A second front on the same reference server, serving a certificate that is either expired or
    // issued for another host.
    if (server == "other host" || server == "expired") {
        const auto kind = server == "expired" ? TestCertificates::Expired : TestCertificates::OtherHost;
        QVERIFY(otherFront.listen(reference.port(), certificates.certificateFile(kind), certificates.keyFile(kind)));
        address = otherFront.address();
    } else if (server == "plain") {
        // The reference server itself speaks plain HTTP, so connecting to it with https fails in
        // the handshake.
        address = reference.address();
    } else if (server == "silent") {
        QVERIFY(silent.listen());
        silent.setBehaviour(RawHttpServer::NeverAnswer);
        // Shortened so the unanswered handshake times out well within the 20 s wait in
        // waitUntilIdle.
        vCurlPost::setTransferTimeout(1500);
        address = silent.address();
    }
    vSettings::instance()->setValue("serverAddress", "https://" + address);

    window->changed(writeFile(files.filePath("photo.png"), samplePicture()));
    waitUntilIdle();

    const QString status = statusOf(window->getDropArea());
    // Example: the timeout row needs the status to equal "E:0 SSL connection timeout" exactly,
    // while the "E:TLS failed: " row needs the status to start with that text and be longer.
    QVERIFY2(shown.endsWith(": ") ? status.startsWith(shown) && status.size() > shown.size() : status == shown,
             qPrintable(status));
    // The same status must reach the tray balloon, and the clipboard must still hold init's
    // sentinel, so no link was copied.
    QCOMPARE(balloons->last(), "Error | " + status);
    QCOMPARE(clipboardText(), QString("sentinel"));
}

void HttpsTest::galleryIsCreatedOverHttps()
{
    // Sets a passkey the reference server knows, then drives the gallery dialog through its
    // children's object names.
    QVERIFY(reference.addAccount("alice", "alice-passkey"));
    vAccount::instance()->setPasskey("alice-passkey");
    auto* gallery = new vGallery(window);
    QSignalSpy selected(gallery, &vGallery::selected);
    QTest::mouseClick(gallery->findChild<QPushButton*>("createNew"), Qt::LeftButton);
    gallery->findChild<QLineEdit*>("nameEdit")->setText("Over TLS");
    gallery->findChild<QTextEdit*>("descEdit")->setPlainText("d");

    QTest::mouseClick(gallery->findChild<QPushButton*>("createButton"), Qt::LeftButton);

    QVERIFY(selected.wait(20000));
    const QString id = selected.first().first().toString();
    // The new gallery's id comes from the selected signal and must be 32 characters long; fetching
    // its page over https shows the name was stored.
    QCOMPARE(id.size(), 32);
    const QByteArray stored = fetch("https://" + front.address() + "/gallery.php?i=" + id + "&d=1");
    QVERIFY2(stored.contains("Over TLS"), stored.constData());
}

void HttpsTest::accountServiceIsReachedOverHttps()
{
    QVERIFY(reference.addAccount("bob", "bob-passkey"));
    // The service beside the image server, not the one the test run names.
    qunsetenv("VSENDER_ACCOUNT_URL");
    // Answers the passkey prompt by typing bob-passkey and records each dialog, so the test can
    // require exactly one prompt.
    ModalAnswerer dialogs(window);
    dialogs.typeNext("bob-passkey");
    vExternal client(window, vExternal::newsInterval);

    client.login();

    // The tray tooltip names the user once the login through the account service over https has
    // succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(window->getTrayIcon()->toolTip(), QString("You're logged in as bob"), 20000);
    QCOMPARE(dialogs.shown, QStringList{"Input Passkey: Enter your passkey [password] typed"});
}

QTEST_MAIN(HttpsTest)
#include "tst_https.moc"
