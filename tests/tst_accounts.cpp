/*
 * Tests the account service client inside a running main window. Each test points the client at
 * one of three servers: a raw HTTP server with canned or held replies, a hostile server whose
 * answers are endless, too large or too slow, or a reference server that keeps real accounts and
 * uploads. The test then compares what the user was shown with the requests that went out. Dialogs
 * are answered and recorded as text by a ModalAnswerer, balloons by a BalloonRecorder, and every
 * log message is kept so tests can check that a passkey never appears in it. initTestCase builds
 * the one window all tests share; init logs out and clears these records before each test.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vAppUnderTest.h"
#include "vBalloonRecorder.h"
#include "vBoundedFetch.h"
#include "vExternal.h"
#include "vHeartbeat.h"
#include "vHostileHttpServer.h"
#include "vLogonName.h"
#include "vModalAnswerer.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vTrayIcon.h"
#include "vXdo.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace vTestData;

namespace {

// Passed to vExternal only by answerLines; the other tests pass 60000. answerLines waits four
// times this long after the expected events, so anything the answer set off has had time to
// arrive.
const int shortPoll = 200;
// init unsets this so the window's own client uses the serverAddress setting; tests set it to the
// canned or hostile server's /service/ folder before building their own vExternal.
const char* const accountUrlVariable = "VSENDER_ACCOUNT_URL";

QString encoded(const QString& value)
{
    // Expected request targets are built with this, so they match for logon names with spaces or
    // other reserved characters; for example "a b" becomes "a%20b".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// An answer of status 200 with this body, as a server sends it.
QByteArray httpAnswer(const QByteArray& body)
{
    // Content-Length is the body's byte count, so "I:3\n" is sent with Content-Length 4;
    // Connection: close ends the exchange after the body.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

QString logonName()
{
    return vLogonName::current();
}

// Every message of the process, including Qt's own network diagnostics.
QStringList logged;
// The handler that was installed before keepMessage; messages are passed on to it, and
// cleanupTestCase puts it back.
QtMessageHandler forwardTo = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Kept for the whole run, so the passkey checks at the end of the login tests cover messages
    // from every earlier test as well.
    logged << message;
    if (forwardTo)
        forwardTo(type, context, message);
}

} // namespace

// The account service client: the real class and the real main window,
// against canned answers and against the reference server.
class AccountsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startupSendsNewsThenHello();
    void answerLines_data();
    void answerLines();
    void badAnswersShowNothingHarmful_data();
    void badAnswersShowNothingHarmful();
    void boundedAnswers_data();
    void boundedAnswers();
    void loginOnlyFromTheLoginAnswer_data();
    void loginOnlyFromTheLoginAnswer();
    void answerToAnEarlierLoginIsIgnored();
    void registerAndLoginWithKeys();
    void loginChangesAuthorAndLogoutRestoresIt();
    void longPasskeyIsRefused();

private:
    QStringList requestsSince(int first) const;
    QStringList events(int firstRequest) const;
    QString lastUploadAuthor();
    void logout();

    // Keeps real accounts and upload records; the window's own client reaches it through the
    // serverAddress setting.
    ReferenceServer reference;
    // Answers by default with status 200 and an empty body; tests set replies per target and reset
    // them through scope guards.
    RawHttpServer canned;
    vSender* window = nullptr;
    ModalAnswerer* dialogs = nullptr;
    BalloonRecorder* balloons = nullptr;
    // Holds the picture written by loginChangesAuthorAndLogoutRestoresIt.
    QTemporaryDir files;
};

void AccountsTest::initTestCase()
{
    // Both servers must listen before the window is built, so that their addresses can be handed
    // to the settings and to each client.
    QVERIFY(reference.start());
    QVERIFY(canned.listen());
    // The window's own client finds the service beside the image server.
    qunsetenv(accountUrlVariable);
    vSettings::instance()->setValue("serverAddress", reference.address());
    // Installed before the window exists, so messages logged while it starts up are kept too.
    forwardTo = qInstallMessageHandler(keepMessage);
    balloons = new BalloonRecorder;
    // Turns on debug output for balloons and for Qt's network categories, so those messages pass
    // through keepMessage and the passkey checks see them.
    QLoggingCategory::setFilterRules("vsender.balloon.debug=true\nqt.network.*.debug=true");
    // One window serves all tests; its tray icon tooltip and drop area are read throughout.
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    dialogs = new ModalAnswerer(window);
}

void AccountsTest::init()
{
    // A previous test may have left the variable pointing at a server that no longer exists; the
    // next vExternal built must not read it.
    qunsetenv(accountUrlVariable);
    // Undoes any behaviour or reply a bad-answer test left, so greetings get the default empty 200
    // answer again.
    canned.setBehaviour(RawHttpServer::Answer);
    canned.setReply(200, QByteArray());
    // Every test begins logged out, so the tooltip reads "You're " followed by the logon name.
    logout();
    balloons->clear();
    dialogs->shown.clear();
}

void AccountsTest::cleanupTestCase()
{
    delete dialogs;
    delete window;
    delete balloons;
    qInstallMessageHandler(forwardTo);
}

void AccountsTest::logout()
{
    // Clearing both the passkey and the user name is what the tests treat as logged out;
    // isAuthorized is expected false afterwards.
    vAccount::instance()->setPasskey(QString());
    vAccount::instance()->setUserName(QString());
}

// The targets of the canned server's requests from the first one on, without
// the service's folder.
QStringList AccountsTest::requestsSince(int first) const
{
    QStringList targets;
    const QList<RawHttpServer::Request> requests = canned.requests();
    for (int i = first; i < requests.size(); ++i)
        targets << "request " + QString::fromUtf8(requests[i].target).remove("/service/");
    return targets;
}

// What the user was shown, then what went to the service.
QStringList AccountsTest::events(int firstRequest) const
{
    // Dialogs come first, then balloons, then requests, so comparisons check what appeared of each
    // kind and their order within it, not how the kinds interleaved.
    QStringList all = dialogs->shown;
    for (const QString& balloon : balloons->balloons())
        all << "balloon " + balloon;
    // Tests that pass the current request count get no requests here, only dialogs and balloons.
    return all + requestsSince(firstRequest);
}

QString AccountsTest::lastUploadAuthor()
{
    const QList<QJsonObject> records = reference.uploadRecords();
    // The readable placeholder lets a failed comparison show that nothing was uploaded rather than
    // an empty author.
    return records.isEmpty() ? "no uploads" : records.last().value("author").toString();
}

void AccountsTest::startupSendsNewsThenHello()
{
    // A separate server and a separate program started by AppUnderTest, so the startup requests
    // are not mixed with those of the shared window.
    RawHttpServer watcher;
    QVERIFY(watcher.listen());
    AppUnderTest app;
    app.setServerAddress(watcher.address());

    QVERIFY(app.start());
    // Startup sends exactly these two; the watcher answers them with its default empty reply.
    QVERIFY(watcher.waitForRequests(2));
    // Nothing else follows: the empty answers arm no news poll.
    QTest::qWait(1000);
    QStringList sent;
    for (const RawHttpServer::Request& request : watcher.requests())
        sent << request.method + " " + request.target;
    const QString id = encoded(logonName());
    // Both go to the account folder with the percent-encoded logon name as id, the news request
    // first.
    QCOMPARE(sent, (QStringList{"GET /account/new.php?i=" + id, "GET /account/hello.php?i=" + id}));
}

void AccountsTest::answerLines_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("toolTip");

    const QString me = logonName();
    // ModalAnswerer records a dialog as title, text, "[password]" for a password field, then
    // "typed" or "cancelled"; the passkey itself never appears.
    const QString newPasskeyDialog =
        "Input Passkey: Enter your new passkey and remember. Length of this is from 5 to 32 symbols. [password] ";
    // The news request an answer arms; it goes to canned's /service/ folder and is compared once
    // "/service/" is removed.
    const QString poll = "request new.php?i=" + encoded(me);

    // After "U:user2" the client's id is user2, so the armed poll carries user2 instead of the
    // logon name, and "|" in news splits the balloon into lines.
    QTest::newRow("news, then a login")
        << QByteArray("N:Hello|world\nU:user2")
        << QStringList{"balloon Information | Hello\nworld", "balloon Information | You're logged in as user2",
                       "request new.php?i=user2"}
        << "You're logged in as user2";
    // "N:0" shows no balloon but still arms a poll.
    QTest::newRow("no news") << QByteArray("N:0\n") << QStringList{poll} << "You're " + me;
    // An empty news line still shows a balloon, with empty text.
    QTest::newRow("empty news") << QByteArray("N:\n") << QStringList{"balloon Information | ", poll}
                                << "You're " + me;
    // "I:1" asks for a new passkey; when the dialog is cancelled, set.php is still sent with t=1
    // and an empty v.
    QTest::newRow("registered, new passkey cancelled")
        << QByteArray("I:1\n")
        << QStringList{newPasskeyDialog + "cancelled", "request set.php?i=" + encoded(me) + "&t=1&v="}
        << "You're " + me;
    QTest::newRow("already registered") << QByteArray("I:2\n") << QStringList{"Information: You're already registered"}
                                        << "You're " + me;
    QTest::newRow("wrong passkey") << QByteArray("I:3\n") << QStringList{"Warning: Incorrect passkey"}
                                   << "You're " + me;
    // A number with no meaning, a lowercase key, a code ending in CR and an unknown letter each
    // show nothing and arm nothing.
    QTest::newRow("codes that mean nothing") << QByteArray("I:12\ni:1\nI:3\r\nX:1\n") << QStringList()
                                             << "You're " + me;
    QTest::newRow("two news lines arm one poll")
        << QByteArray("N:first\nN:second\n")
        << QStringList{"balloon Information | first", "balloon Information | second", poll} << "You're " + me;
    QTest::newRow("message with markup is shown as text")
        << QByteArray("M:<b>bold</b> <a href=\"http://x/\">link</a><img src=\"y.png\">\n")
        << QStringList{"Warning: <b>bold</b> <a href=\"http://x/\">link</a><img src=\"y.png\">"} << "You're " + me;
    // Only the first field after the key is read as the code, so "2:more" counts as 2.
    QTest::newRow("code with more after it") << QByteArray("I:2:more\n")
                                             << QStringList{"Information: You're already registered"}
                                             << "You're " + me;

    QByteArray messages;
    QByteArray news;
    QStringList newsBalloons;
    QStringList messageTexts;
    // 1000 numbered lines each of messages and news, built with their expected texts.
    for (int i = 0; i < 1000; ++i) {
        messages += "M:message " + QByteArray::number(i) + "\n";
        messageTexts << "message " + QString::number(i);
        news += "N:news " + QByteArray::number(i) + "\n";
        newsBalloons << "balloon Information | news " + QString::number(i);
    }
    const QString allMessages = messageTexts.join('\n');
    // All messages share one box, cut to 2000 characters and ended with an ellipsis (U+2026).
    QTest::newRow("1000 messages in one box")
        << messages << QStringList{"Warning: " + allMessages.left(2000) + QChar(0x2026)} << "You're " + me;
    // Each news line gets its own balloon, yet the requests show a single poll.
    QTest::newRow("1000 news lines arm one poll") << news << newsBalloons + QStringList{poll} << "You're " + me;
    // One "M:" line makes the shared box a warning; the "I:2" notice joins it, and "N:0" arms the
    // poll.
    QTest::newRow("messages and notices in one box, a warning")
        << QByteArray("M:first\nI:2\nN:0\nM:second\n")
        << QStringList{"Warning: first\nYou're already registered\nsecond", poll} << "You're " + me;
    QTest::newRow("notices alone in one box") << QByteArray("I:2\nI:2\n")
                                              << QStringList{"Information: You're already registered\nYou're "
                                                             "already registered"}
                                              << "You're " + me;
    // Three "I:1" lines open the new-passkey dialog once and send set.php once.
    QTest::newRow("a new passkey is asked for once")
        << QByteArray("I:1\nI:1\nI:1\n")
        << QStringList{newPasskeyDialog + "cancelled", "request set.php?i=" + encoded(me) + "&t=1&v="}
        << "You're " + me;
}

// A login is answered with these lines; what they lead to is compared after
// every news poll they armed has gone out.
void AccountsTest::answerLines()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    QFETCH(QString, toolTip);
    // Every request of this vExternal, starting with the greetings it sends when built, goes to
    // the canned server.
    qputenv(accountUrlVariable, "http://" + canned.address().toUtf8() + "/service/");
    const int first = canned.requests().size();
    // Built here and destroyed at the end of each row, so polls armed in one row cannot reach the
    // next.
    vExternal client(window, shortPoll);
    QVERIFY(canned.waitForRequests(first + 2));
    QCOMPARE(requestsSince(first), (QStringList{"request new.php?i=" + encoded(logonName()),
                                                "request hello.php?i=" + encoded(logonName())}));

    const QString login = "/service/auth.php?i=" + encoded(logonName()) + "&v=typed-key";
    // Only this exact target gets the row's answer; the greetings and polls still get the default
    // empty reply.
    canned.setRawReplyFor(login.toUtf8(), httpAnswer(answer));
    // Runs even when a comparison fails, so no later test is answered with this row's lines.
    const auto forgetAnswer = qScopeGuard([&] { canned.setRawReplyFor(login.toUtf8(), QByteArray()); });
    // Queued before login() because the passkey dialog is modal and is answered while login()
    // runs.
    dialogs->typeNext("typed-key");
    client.login();
    // The dialog entry is cleared next so only what the answer caused is compared.
    QCOMPARE(dialogs->shown, QStringList{"Input Passkey: Enter your passkey [password] typed"});
    dialogs->shown.clear();
    QVERIFY(canned.waitForRequests(first + 3));
    // The third request must be the login, with the typed passkey as v.
    QCOMPARE(canned.requests().at(first + 2).target, login.toUtf8());

    QTRY_COMPARE_WITH_TIMEOUT(events(first + 3), expected, 10000);
    // The expected events must stay the same after four more intervals, which catches a second
    // poll or a late dialog.
    QTest::qWait(4 * shortPoll);
    QCOMPARE(events(first + 3), expected);
    QCOMPARE(window->getTrayIcon()->toolTip(), toolTip);
    // The typed passkey is kept only when the answer logged the user in; otherwise it is empty
    // again.
    QCOMPARE(vAccount::instance()->passkey(), vAccount::instance()->isAuthorized() ? QString("typed-key") : QString());
}

void AccountsTest::badAnswersShowNothingHarmful_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected");

    // 4 MB of bytes from i * 7919 % 251 + 1, which is never zero; i = 1 gives 138 + 1 = 139.
    // Newlines are replaced by spaces, so the whole body is one line with no known key (byte 0 is
    // 1).
    QByteArray garbage(4 * 1024 * 1024, ' ');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char(quint32(i) * 7919u % 251u + 1u);
    garbage.replace('\n', ' ');

    // The service refusing, dropping the connection, or sending unusable data must show nothing at
    // all.
    QTest::newRow("service down") << int(RawHttpServer::Refuse) << QByteArray() << QStringList();
    QTest::newRow("connection closed without an answer")
        << int(RawHttpServer::CloseWithoutAnswer) << QByteArray() << QStringList();
    QTest::newRow("4 MB of garbage") << int(RawHttpServer::Answer) << garbage << QStringList();
    // A 60 KB line is still shown, cut to 2000 characters plus an ellipsis.
    QTest::newRow("news line of 60 KB")
        << int(RawHttpServer::Answer) << "N:" + QByteArray(60 * 1024, 'x') + "\n"
        << QStringList{"balloon Information | " + QString(2000, 'x') + QChar(0x2026)};
    QTest::newRow("message line of 60 KB") << int(RawHttpServer::Answer) << "M:" + QByteArray(60 * 1024, 'x')
                                           << QStringList{"Warning: " + QString(2000, 'x') + QChar(0x2026)};
    // A 1 MB line is dropped entirely instead of being cut.
    QTest::newRow("news line of 1 MB") << int(RawHttpServer::Answer) << "N:" + QByteArray(1024 * 1024, 'x') + "\n"
                                       << QStringList();
    QTest::newRow("message line of 1 MB") << int(RawHttpServer::Answer) << "M:" + QByteArray(1024 * 1024, 'x')
                                          << QStringList();
    // Each byte that is not valid UTF-8 becomes U+FFFD, and the "|" still splits the balloon.
    QTest::newRow("bytes that are not UTF-8")
        << int(RawHttpServer::Answer) << QByteArray("N:caf\xe9 \xff\xfe|ok\n")
        << QStringList{"balloon Information | caf\uFFFD \uFFFD\uFFFD\nok"};
}

// The window stays usable: after each answer a passkey can still be typed.
void AccountsTest::badAnswersShowNothingHarmful()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    qputenv(accountUrlVariable, "http://" + canned.address().toUtf8() + "/service/");
    // The two greetings sent when the client is built, counted so the bad behaviour is set only
    // after both arrived.
    const int greetings = canned.requests().size() + 2;
    vExternal client(window, 60000);
    QVERIFY(canned.waitForRequests(greetings));
    canned.setReply(200, answer);
    // Set after the greetings, so the startup requests were answered normally and only the login
    // meets the bad behaviour.
    canned.setBehaviour(RawHttpServer::Behaviour(behaviour));
    const int first = canned.requests().size();

    dialogs->typeNext("typed-key");
    client.login();
    // Only with the Answer behaviour is the login's request waited for.
    if (behaviour == RawHttpServer::Answer)
        QVERIFY(canned.waitForRequests(first + 1));
    // Drops the passkey dialog so only what the answer caused remains.
    dialogs->shown.removeFirst();
    QTRY_COMPARE_WITH_TIMEOUT(events(canned.requests().size()), expected, 10000);
    QTest::qWait(500);
    QCOMPARE(events(canned.requests().size()), expected);

    // A second login against a plain "I:3" answer shows the window and client still work after the
    // bad one.
    canned.setBehaviour(RawHttpServer::Answer);
    canned.setReply(200, "I:3\n");
    dialogs->typeNext("again");
    client.login();
    QTRY_COMPARE(dialogs->shown.last(), QString("Warning: Incorrect passkey"));
}

void AccountsTest::boundedAnswers_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<HostileHttpServer::Answer>("answer");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QStringList>("expected");

    const int generous = 60000;
    // The largest answer body the client accepts.
    const int cap = int(vBoundedFetch::capOf(vBoundedFetch::Answer));
    const QByteArray message = "M:hello\n";
    // An answer whose body is the message followed by spaces up to size bytes; size 100 gives
    // "M:hello\n" (8 bytes) and 92 spaces.
    const auto padded = [&](int size) {
        return HostileHttpServer::fixed(httpAnswer(message + QByteArray(size - message.size(), ' ')));
    };

    QTest::newRow("news without end and without a line break, at start")
        << "new.php" << HostileHttpServer::endless("", "x") << generous << QStringList();
    QTest::newRow("login answer without end and without a line break")
        << "auth.php" << HostileHttpServer::endless("", "x") << generous << QStringList();
    QTest::newRow("login answer of news lines without end")
        << "auth.php" << HostileHttpServer::endless("", "N:0\n") << generous << QStringList();
    // The only row with a short deadline; the answer keeps arriving past 1500 ms and must then
    // have no effect, not even its first message.
    QTest::newRow("news answer past the deadline")
        << "new.php" << HostileHttpServer::endless(message, "M:x\n", 50) << 1500 << QStringList();
    // One byte over the cap loses the whole answer, including the message at its start.
    QTest::newRow("login answer past the cap") << "auth.php" << padded(cap + 1) << generous << QStringList();
    // Exactly the cap is accepted; the trailing spaces do not show in the warning.
    QTest::newRow("login answer of the cap") << "auth.php" << padded(cap) << generous
                                             << QStringList{"Warning: hello"};
}

// Answers without end, too large or too slow end without effect, the
// connection ends having sent little, and the program answers throughout;
// a login typed afterwards is answered as usual.
void AccountsTest::boundedAnswers()
{
    QFETCH(QString, endpoint);
    QFETCH(HostileHttpServer::Answer, answer);
    QFETCH(int, deadlineMs);
    QFETCH(QStringList, expected);
    HostileHttpServer service;
    QVERIFY(service.listen());
    // Only the login target carries the typed passkey.
    const QString query = endpoint == "auth.php" ? "&v=typed-key" : "";
    const QByteArray target = ("/service/" + endpoint + "?i=" + encoded(logonName()) + query).toUtf8();
    service.setAnswer(target, answer);
    // The follow-up login with "again" gets a normal "I:3" answer from the same server.
    service.setAnswer(("/service/auth.php?i=" + encoded(logonName()) + "&v=again").toUtf8(),
                      HostileHttpServer::fixed(httpAnswer("I:3\n")));
    qputenv(accountUrlVariable, "http://" + service.address().toUtf8() + "/service/");
    const int usual = vBoundedFetch::deadline();
    vBoundedFetch::setDeadline(deadlineMs);
    // The deadline is a shared setting, so it is put back even when the test fails.
    const auto restore = qScopeGuard([&] { vBoundedFetch::setDeadline(usual); });

    // Watches the event loop while the hostile answer runs; its longest gap is reported if it ever
    // stopped answering.
    Heartbeat heartbeat;
    vExternal client(window, 60000);
    // News is fetched as soon as the client is built; the login endpoint is reached only by typing
    // a passkey.
    if (endpoint == "auth.php") {
        dialogs->typeNext("typed-key");
        client.login();
        dialogs->shown.removeFirst();
    }
    // The connection must be ended by the client within 20 s, since the hostile server itself
    // never finishes.
    QVERIFY(service.waitUntilEnded(target, 20000));
    QTest::qWait(300);
    QCOMPARE(events(canned.requests().size()), expected);
    for (const HostileHttpServer::Connection& connection : service.connections()) {
        // A connection may carry at most the cap, the answer's start and what socket buffers hold,
        // showing the client stops reading near the cap instead of draining the stream.
        QVERIFY2(connection.bytesSent < vBoundedFetch::capOf(vBoundedFetch::Answer) + answer.start.size()
                                            + HostileHttpServer::socketBuffers,
                 connection.target);
    }
    QVERIFY(!vAccount::instance()->isAuthorized());

    dialogs->typeNext("again");
    client.login();
    QTRY_COMPARE(dialogs->shown.last(), QString("Warning: Incorrect passkey"));
    QVERIFY2(heartbeat.keptAnswering(), qPrintable(QString::number(heartbeat.longestGapMs())));
}

void AccountsTest::loginOnlyFromTheLoginAnswer_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("news") << "new.php";
    QTest::newRow("greeting") << "hello.php";
    QTest::newRow("registration") << "register.php";
}

// A "U:" line logs the user in only in the answer to a login: the service's
// other answers come without a passkey typed.
void AccountsTest::loginOnlyFromTheLoginAnswer()
{
    QFETCH(QString, endpoint);
    qputenv(accountUrlVariable, "http://" + canned.address().toUtf8() + "/service/");
    // The answer is set for one endpoint per row, without a passkey query.
    const QByteArray target = ("/service/" + endpoint + "?i=" + encoded(logonName())).toUtf8();
    // "U:admin" here must not log anyone in, since no passkey was typed for this request.
    canned.setRawReplyFor(target, httpAnswer("N:0\nU:admin\n"));
    const auto forgetAnswer = qScopeGuard([&] { canned.setRawReplyFor(target, QByteArray()); });
    const int first = canned.requests().size();

    vExternal client(window, 60000);
    // The greetings sent when the client is built and this registration make the three requests
    // waited for.
    client.registerAccount();
    QVERIFY(canned.waitForRequests(first + 3));
    QTest::qWait(500);
    // Nothing shows: "N:0" adds no balloon, and the U line in this answer changes nothing.
    QCOMPARE(events(canned.requests().size()), QStringList());
    QVERIFY(!vAccount::instance()->isAuthorized());
    // The id stays the logon name, so later requests are not sent as admin.
    QCOMPARE(vAccount::instance()->clientId(), logonName());
    QCOMPARE(window->getTrayIcon()->toolTip(), "You're " + logonName());
}

// The user logs in twice; the answer to the first login, which comes last,
// no longer counts: its passkey is not the one typed last.
void AccountsTest::answerToAnEarlierLoginIsIgnored()
{
    qputenv(accountUrlVariable, "http://" + canned.address().toUtf8() + "/service/");
    const QByteArray firstLogin = ("/service/auth.php?i=" + encoded(logonName()) + "&v=first").toUtf8();
    const QByteArray secondLogin = ("/service/auth.php?i=" + encoded(logonName()) + "&v=second").toUtf8();
    canned.setRawReplyFor(firstLogin, httpAnswer("U:first-user\n"));
    // Holds the answer to the first login back until answerHeld is called; the guard's -1 undoes
    // this.
    canned.holdAfter(firstLogin, 0);
    canned.setRawReplyFor(secondLogin, httpAnswer("I:3\n"));
    const auto forgetAnswers = qScopeGuard([&] {
        canned.setRawReplyFor(firstLogin, QByteArray());
        canned.holdAfter(firstLogin, -1);
        canned.setRawReplyFor(secondLogin, QByteArray());
    });
    const int first = canned.requests().size();
    vExternal client(window, 60000);
    QVERIFY(canned.waitForRequests(first + 2));

    dialogs->typeNext("first");
    client.login();
    // The first login must have reached the server before the second starts, so its answer is
    // truly earlier.
    QVERIFY(canned.waitForRequests(first + 3));
    dialogs->typeNext("second");
    client.login();
    // The second login's "I:3" answer arrives first and is shown.
    QTRY_COMPARE(dialogs->shown.last(), QString("Warning: Incorrect passkey"));
    // Only now does "U:first-user" arrive, after a newer login; it must show no balloon and log no
    // one in.
    canned.answerHeld();
    QTest::qWait(500);

    QCOMPARE(balloons->balloons(), QStringList());
    QVERIFY(!vAccount::instance()->isAuthorized());
    // The passkey is cleared even though the first answer named a user.
    QCOMPARE(vAccount::instance()->passkey(), QString());
}

// Keys R and A against the reference server: register the logon name, choose
// a passkey, log in with it; registering again is refused.
void AccountsTest::registerAndLoginWithKeys()
{
    // A space and capitals, so that it must be percent-encoded and is checked in both forms in the
    // log.
    const QString newPasskey = "new-Pass 5";
    // Focus is set before every key so the keys reach the window, not whichever window was active
    // last.
    QVERIFY(Xdo::focus(window));
    dialogs->typeNext(newPasskey);
    QVERIFY(Xdo::key("r"));
    // Registering shows the new-passkey dialog, then the notice that the passkey is set.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->shown.size(), 2, 20000);
    QVERIFY(Xdo::focus(window));
    dialogs->typeNext(newPasskey);
    QVERIFY(Xdo::key("a"));
    // The reference server accepts the new passkey, and the tooltip names the logon name as the
    // user.
    QTRY_COMPARE_WITH_TIMEOUT(window->getTrayIcon()->toolTip(), "You're logged in as " + logonName(), 20000);
    QVERIFY(Xdo::focus(window));
    QVERIFY(Xdo::key("r"));
    // Registering a second time adds only the "already registered" notice.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->shown.size(), 4, 20000);

    QCOMPARE(dialogs->shown,
             (QStringList{"Input Passkey: Enter your new passkey and remember. Length of this is from 5 to 32 "
                          "symbols. [password] typed",
                          "Warning: Your passkey is set. You can log in with it now.",
                          "Input Passkey: Enter your passkey [password] typed",
                          "Information: You're already registered"}));
    QCOMPARE(balloons->balloons(), QStringList{"Information | You're logged in as " + logonName()});
    QCOMPARE(vAccount::instance()->passkey(), newPasskey);
    QVERIFY(vAccount::instance()->isAuthorized());
    for (const QString& message : logged) {
        // Both the raw and the percent-encoded forms are searched; "new-Pass 5" is sent as
        // "new-Pass%205".
        QVERIFY2(!message.contains(newPasskey) && !message.contains(encoded(newPasskey)),
                 qPrintable("the passkey was logged: " + message));
    }
}

void AccountsTest::loginChangesAuthorAndLogoutRestoresIt()
{
    // Every character here has a meaning in a URL query, so a login succeeds only if the passkey
    // is percent-encoded on the way out.
    const QString passkey = "a&b=c#d+e%f g";
    QVERIFY(reference.addAccount("alice", passkey));
    const QString picture = writeFile(files.filePath("a.png"), samplePicture());

    QVERIFY(Xdo::focus(window));
    dialogs->typeNext(passkey);
    QVERIFY(Xdo::key("a"));
    QTRY_COMPARE_WITH_TIMEOUT(window->getTrayIcon()->toolTip(), QString("You're logged in as alice"), 20000);
    QCOMPARE(vAccount::instance()->clientId(), QString("alice"));
    // The upload this starts is awaited by watching the drop area's busy state, then its author is
    // read from the reference server.
    window->changed(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 20000);
    QCOMPARE(lastUploadAuthor(), QString("alice"));

    QVERIFY(Xdo::focus(window));
    // Key D logs out; the tooltip goes back to the logon name, and later uploads carry it as
    // author.
    QVERIFY(Xdo::key("d"));
    QTRY_COMPARE(window->getTrayIcon()->toolTip(), "You're " + logonName());
    window->changed(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!window->getDropArea()->isBusy(), 20000);
    QCOMPARE(lastUploadAuthor(), logonName());
    for (const QString& message : logged)
        QVERIFY2(!message.contains(encoded(passkey)), qPrintable("the passkey was logged: " + message));
}

void AccountsTest::longPasskeyIsRefused()
{
    QVERIFY(Xdo::focus(window));
    // 200 characters; the login must be answered as a wrong passkey and leave the user logged out.
    dialogs->typeNext(QString(200, 'k'));
    QVERIFY(Xdo::key("a"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->shown.size(), 2, 20000);
    QCOMPARE(dialogs->shown.last(), QString("Warning: Incorrect passkey"));
    QVERIFY(!vAccount::instance()->isAuthorized());
}

QTEST_MAIN(AccountsTest)
#include "tst_accounts.moc"
