/*
 * Checks that the program's messages reach a desktop notification service on the D-Bus session
 * bus, and what happens to them there. A fake NotificationService claims the well-known name on
 * the test's own session bus once, in initTestCase, and records each Notify call. Each test starts
 * the program through AppUnderTest against a RawHttpServer, whose reply init resets to a good
 * upload, and then compares the recorded messages. toggleSaveToFile sends a verb through a second
 * start, which makes the running program send one more message. For markup, a real dunst runs on a
 * bus of its own.
 */
#include "vAppUnderTest.h"
#include "vDunst.h"
#include "vRawHttpServer.h"
#include "vTestData.h"
#include "vTrayHost.h"
#include "vXClipboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

using namespace vTestData;

namespace {

// The fake claims this name and object path, and stop() gives both up again, so that the program
// finds no service until start() is called once more.
const char* const serviceName = "org.freedesktop.Notifications";
const char* const servicePath = "/org/freedesktop/Notifications";

// Stands in for the desktop's notification service on the test's own
// session bus: records every message and sends the user's answers.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as it came in: its eight arguments in order, plus the id that was returned
    // for it.
    struct Message
    {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
        uint id;
    };
    QList<Message> messages;

    // Exporting all slots makes Notify and GetCapabilities callable over the bus. Because of the
    // short-circuit, the name is never claimed when the object cannot be registered, and false is
    // returned.
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(servicePath, this, QDBusConnection::ExportAllSlots) && bus.registerService(serviceName);
    }

    void stop()
    {
        QDBusConnection::sessionBus().unregisterService(serviceName);
        QDBusConnection::sessionBus().unregisterObject(servicePath);
    }

    // Sends ActionInvoked as if the user had answered a message. The id does not have to belong to
    // any recorded message, which is how a message of another program is imitated.
    void invokeAction(uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(servicePath, serviceName, "ActionInvoked");
        signal << id << key;
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // A non-zero replacesId keeps that id. Otherwise the id counts up from the list, so the
        // first message gets 1 and the second 2. Because init clears the list, the count starts
        // again at 1 in every test.
        const uint id = replacesId ? replacesId : uint(messages.size() + 1);
        messages.append({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
        return id;
    }

    // Reported to any caller that asks what the service supports.
    QStringList GetCapabilities() { return {"actions", "body"}; }
};

} // namespace

// Messages of the real program on a desktop without a tray: they go to the
// notification service with the balloon's title and text.
class NotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messagesGoToTheService_data();
    void messagesGoToTheService();
    void copyActionCopiesTheLinkOnce_data();
    void copyActionCopiesTheLinkOnce();
    void trayKeepsTheBalloons();
    void serviceThatVanishes();
    void markupFromServersShowsAsWritten_data();
    void markupFromServersShowsAsWritten();

private:
    // On the given session bus, else the test's.
    AppUnderTest* start(const QStringList& arguments, const QString& busAddress = QString());
    bool toggleSaveToFile();
    // Matches the "stored.png" reply that init sets, so it is the link that a successful upload
    // should show and copy.
    QString link() const { return "http://" + server.address() + "/stored.png"; }

    RawHttpServer server;
    QTemporaryDir files;
    NotificationService service;
    // A real service, started by the first test that needs it.
    Dunst dunst;
    // Owned by the test. cleanup deletes it, and start() overwrites it, so each test starts the
    // program at most once.
    AppUnderTest* app = nullptr;
};

void NotificationsTest::initTestCase()
{
    // The server, the sample picture in the temporary directory and the fake service last for the
    // whole run. Only serviceThatVanishes stops the service, and it starts it again.
    QVERIFY(server.listen());
    writeFile(files.filePath("sample.png"), samplePicture());
    QVERIFY(service.start());
}

void NotificationsTest::init()
{
    // Each test begins with a good upload, an empty message list and ids that start at 1.
    server.setReply(200, "stored.png");
    service.messages.clear();
}

void NotificationsTest::cleanup()
{
    // Setting the pointer to null keeps a later cleanup from deleting it twice; deleting null does
    // nothing for tests that never started the program.
    delete app;
    app = nullptr;
}

AppUnderTest* NotificationsTest::start(const QStringList& arguments, const QString& busAddress)
{
    app = new AppUnderTest;
    app->setServerAddress(server.address());
    app->setWorkingDirectory(files.path());
    // With no address given, the program keeps the inherited session bus, which is where the fake
    // service is registered.
    if (!busAddress.isEmpty())
        app->environment().insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    app->start(arguments);
    return app;
}

// Runs a verb in the running program through a second start.
bool NotificationsTest::toggleSaveToFile()
{
    // The second start is made only once the first instance's socket is up; sharing its runtime
    // directory is how the second instance reaches it. Success needs the second instance both to
    // start and to exit.
    if (!app->waitForInstanceSocket())
        return false;
    AppUnderTest second;
    second.shareRuntimeDirWith(*app);
    return second.start({"--toggle-save-to-file"}) && second.waitForExit();
}

void NotificationsTest::messagesGoToTheService_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("offersCopy");

    // LINK and DIR in the expected bodies are replaced during the check by the upload link and by
    // the temporary directory's path.
    QTest::newRow("success") << QStringList{"sample.png"} << QByteArray("stored.png")
                             << "Screenshot was successfully uploaded" << "Click here for copy link to clipboard\nLINK"
                             << "dialog-information" << true;
    QTest::newRow("server error") << QStringList{"sample.png"} << QByteArray("E:3") << "Error" << "E:3"
                                  << "dialog-error" << false;
    // missing.png is never written into the directory, so this row expects an error naming its
    // full path.
    QTest::newRow("not a file") << QStringList{"missing.png"} << QByteArray() << "Error"
                                << "Not a file: DIR/missing.png" << "dialog-error" << false;
    // The verb alone gives an information message, with no picture involved.
    QTest::newRow("information") << QStringList{"--toggle-save-to-file"} << QByteArray() << "Information"
                                 << "Save to file is enabled" << "dialog-information" << false;
}

void NotificationsTest::messagesGoToTheService()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reply);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, icon);
    QFETCH(bool, offersCopy);

    server.setReply(200, reply);
    start(arguments);
    // Exactly one message within 20 seconds; a second message would make the size 2 and fail the
    // check.
    QTRY_COMPARE_WITH_TIMEOUT(service.messages.size(), 1, 20000);
    const NotificationService::Message& message = service.messages.first();
    QCOMPARE(message.summary, summary);
    QCOMPARE(message.body, QString(body).replace("LINK", link()).replace("DIR", files.path()));
    QCOMPARE(message.icon, icon);
    QCOMPARE(message.appName, QString("vSender"));
    QCOMPARE(message.hints.value("desktop-entry").toString(), QString("vsender"));
    QCOMPARE(message.timeout, 10000);
    QCOMPARE(message.actions.contains("copy"), offersCopy);
    // The same words reached the balloon log.
    QVERIFY(app->balloons().contains(summary + " | " + message.body));
}

void NotificationsTest::copyActionCopiesTheLinkOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("sameMessage");
    QTest::addColumn<bool>("copies");

    // "default" stands for a click on the message itself. The id of another program's message is
    // made by adding 100 to the real id, and "delete" is a key that the program should ignore.
    QTest::newRow("the copy button") << "copy" << true << true;
    QTest::newRow("a click on the message") << "default" << true << true;
    QTest::newRow("another program's message") << "copy" << false << false;
    QTest::newRow("an unknown action") << "delete" << true << false;
}

void NotificationsTest::copyActionCopiesTheLinkOnce()
{
    QFETCH(QString, key);
    QFETCH(bool, sameMessage);
    QFETCH(bool, copies);

    start({"sample.png"});
    QTRY_COMPARE_WITH_TIMEOUT(service.messages.size(), 1, 20000);
    // A successful upload first puts the link on the clipboard. The sentinel then replaces it, and
    // is waited for, so that any later copy shows up as a change.
    QTRY_COMPARE(XClipboard::text(), link());
    XClipboard::setText("sentinel");
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));

    const uint id = service.messages.first().id + (sameMessage ? 0 : 100);
    service.invokeAction(id, key);
    if (copies) {
        QTRY_COMPARE(XClipboard::text(), link());
        XClipboard::setText("sentinel");
        // The same answer is sent a second time after the sentinel has been put back; it must
        // leave the clipboard as it is, which the check at the end confirms.
        service.invokeAction(id, key);
    }
    // Nothing copies after the answer has been seen (or to a wrong answer).
    QVERIFY(toggleSaveToFile());
    // The clipboard is checked only after a later message has arrived, so the program has had a
    // chance to act on the earlier ActionInvoked signals.
    QTRY_COMPARE_WITH_TIMEOUT(service.messages.size(), 2, 20000);
    QCOMPARE(XClipboard::text(), QString("sentinel"));
    // The newer message takes the place of the one before.
    QCOMPARE(service.messages.last().replacesId, service.messages.first().id);
}

void NotificationsTest::trayKeepsTheBalloons()
{
    // With a tray present, both messages must become balloons and none may reach the service.
    TrayHost tray;
    QVERIFY(tray.isActive());
    start({"sample.png"});
    QVERIFY(app->waitForBalloon("Screenshot was successfully uploaded"));
    QVERIFY(toggleSaveToFile());
    QVERIFY(app->waitForBalloon("Information"));
    QCOMPARE(service.messages.size(), 0);
}

void NotificationsTest::serviceThatVanishes()
{
    // With no arguments the program keeps running, so verbs can still be sent to it.
    start({});
    // The first toggle happens while nothing owns the service name. Its message must still show as
    // a balloon and leave a note on standard error, without ending the program.
    service.stop();
    QVERIFY(toggleSaveToFile());
    QVERIFY(app->waitForBalloon("Information"));
    // Not lost without a trace either.
    QTRY_VERIFY(app->standardError().contains("No notification service"));
    QCOMPARE(app->process().state(), QProcess::Running);

    // The second toggle switches saving back off, and it is the only message the service records.
    QVERIFY(service.start());
    QVERIFY(toggleSaveToFile());
    QTRY_COMPARE_WITH_TIMEOUT(service.messages.size(), 1, 20000);
    QCOMPARE(service.messages.first().body, QString("Save to file is disabled"));
}

// dunst renders markup in a message's body: words from a server show as
// they were written, not as bold text, links or pictures.
void NotificationsTest::markupFromServersShowsAsWritten_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");

    // A reply beginning with "E:" gives an "Error" message whose body is the reply, as in
    // messagesGoToTheService. Each expected text is the summary and the body, joined by a newline.
    QTest::newRow("tags") << QByteArray("E:<b>bold</b> and <i>slanted</i>") << "Error\nE:<b>bold</b> and <i>slanted</i>";
    QTest::newRow("a link") << QByteArray("E:<a href=\"http://example.org/\">see</a>")
                            << "Error\nE:<a href=\"http://example.org/\">see</a>";
    QTest::newRow("a remote picture") << QByteArray("E:<img src=\"http://127.0.0.1:1/x.png\"/>")
                                      << "Error\nE:<img src=\"http://127.0.0.1:1/x.png\"/>";
    QTest::newRow("entities") << QByteArray("E:&amp; &lt;x&gt; &#65;") << "Error\nE:&amp; &lt;x&gt; &#65;";
    QTest::newRow("a lone ampersand and bracket") << QByteArray("E:1 < 2 & 3 > 2") << "Error\nE:1 < 2 & 3 > 2";
    // This reply puts an ampersand into the upload link itself, and the link must also show as
    // written.
    QTest::newRow("in a link") << QByteArray("a&b.png")
                               << "Screenshot was successfully uploaded\nClick here for copy link to clipboard\nLINK";
}

void NotificationsTest::markupFromServersShowsAsWritten()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    // dunst is started by the first row that needs it and kept for the rows after it; its bus
    // address stays empty until then.
    if (!Dunst::isInstalled())
        QSKIP("dunst is not installed");
    if (dunst.busAddress().isEmpty())
        QVERIFY(dunst.start());
    server.setReply(200, reply);
    // Running the program on dunst's bus sends its message to dunst instead of to the fake
    // service.
    start({"sample.png"}, dunst.busAddress());

    QTRY_COMPARE_WITH_TIMEOUT(dunst.openCount(), 1, 20000);
    const QStringList texts = dunst.closeAndReadShown();
    QVERIFY(!texts.isEmpty());
    // Only the last text read from dunst is compared, with LINK replaced by the link that carries
    // the ampersand.
    QCOMPARE(texts.last(), QString(shown).replace("LINK", "http://" + server.address() + "/a&b.png"));
}

QTEST_MAIN(NotificationsTest)
#include "tst_notifications.moc"
