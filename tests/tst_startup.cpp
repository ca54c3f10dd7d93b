#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>

// The real program as it starts: it loads the media-player hook library
// from its own folder when one lies there, works without it, and reads
// server.txt once, while its main window is built. At rest it has neither
// libcurl nor the TLS library loaded, even where SSL_CERT_FILE names a
// bundle; the first upload loads libcurl.
class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void withAndWithoutTheHookLibrary_data();
    void withAndWithoutTheHookLibrary();
};

void StartupTest::withAndWithoutTheHookLibrary_data()
{
    QTest::addColumn<bool>("beside");
    QTest::newRow("library beside the program") << true;
    QTest::newRow("no library") << false;
}

void StartupTest::withAndWithoutTheHookLibrary()
{
    QFETCH(bool, beside);
    RawHttpServer server;
    QVERIFY(server.listen());
    AppUnderTest app;
    if (beside)
        QVERIFY(QFile::copy(VSENDER_HOOK_LIBRARY, app.dir() + "/libvSenderDll32.so"));
    app.setServerAddress(server.address());
    app.environment().insert("SSL_CERT_FILE", app.dir() + "/bundle.pem");
    QVERIFY(app.start());
    QVERIFY(app.waitForWindow());

    const auto mapped = [&app] {
        QFile maps(QString("/proc/%1/maps").arg(app.process().processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const QByteArray atRest = mapped();
    QVERIFY(!atRest.isEmpty());
    QCOMPARE(atRest.contains("/libvSenderDll32.so"), beside);
    QVERIFY(!atRest.contains("/libcurl"));
    QVERIFY(!atRest.contains("/libssl"));

    // Too late: the address was read while the window was built.
    app.setServerAddress("127.0.0.1:1");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    XClipboard::setData("image/png", png);
    QVERIFY(Xdo::key("alt+b"));
    QVERIFY(server.waitForRequests(1, 20000));
    QVERIFY(mapped().contains("/libcurl"));
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
