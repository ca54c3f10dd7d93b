/*
 * Tests the recent-uploads window vLast inside a real main window. It runs against the reference
 * server and its TLS front, and against servers that send canned, redirecting, oversized or slow
 * answers. initTestCase starts the servers and sets SSL_CERT_FILE and the server address before it
 * builds the balloon recorder and the main window. Each test sets the server address and account
 * it needs and opens a vLast; cleanup deletes every vLast under the main window and clears the
 * balloons. shownIn reads the window back as lines of text, isSettled says when loading is over,
 * and requestedTargets lists what the canned server was asked for since a given point.
 */
#include "dropArea.h"
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vBlankPng.h"
#include "vBoundedFetch.h"
#include "vHeartbeat.h"
#include "vHostileHttpServer.h"
#include "vImageView.h"
#include "vLast.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestCertificates.h"
#include "vTestData.h"
#include "vTlsFront.h"
#include "vTrayIcon.h"
#include "vXdo.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace vTestData;

namespace {

// The list target when the passkey is k, which every test using canned or hostile answers sets.
const QByteArray listTarget = "/last/k&json";

// The window as the user reads it, top down: the visible text of every line
// and, for each thumbnail, its link and whether a picture is shown.
QStringList shownIn(vLast* window)
{
    QStringList lines;
    // Walks the layout that holds mainLabel in order, so lines come out in the order they are
    // shown.
    QLayout* layout = window->findChild<QLabel*>("mainLabel")->parentWidget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
        if (auto* view = qobject_cast<vImageView*>(label)) {
            // A thumbnail with text is still loading; without text it is "shown" if it holds a
            // pixmap, and "empty" otherwise, for example after a download that failed or was
            // refused.
            const QString state = !view->text().isEmpty()                     ? "loading"
                                  : !view->pixmap(Qt::ReturnByValue).isNull() ? "shown"
                                                                              : "empty";
            lines << "image " + view->link() + " " + state;
        } else if (label) {
            // Labels go through QTextDocument, so any markup is turned into plain text before
            // comparison.
            QTextDocument text;
            text.setHtml(label->text());
            lines << text.toPlainText();
        }
    }
    return lines;
}

// True once the list has been answered and no thumbnail is loading.
bool isSettled(vLast* window)
{
    // While mainLabel reads "Loading...", the list itself has not been answered.
    if (window->findChild<QLabel*>("mainLabel")->text() == "Loading...")
        return false;
    for (vImageView* view : window->findChildren<vImageView*>()) {
        if (!view->text().isEmpty())
            return false;
    }
    return true;
}

vLast* openWindow(QWidget* mainWindow)
{
    // The last vLast child, or null until one has opened, which the tests poll with QTRY_VERIFY.
    const QList<vLast*> windows = mainWindow->findChildren<vLast*>();
    return windows.isEmpty() ? nullptr : windows.last();
}

} // namespace

// The recent-uploads window: the real class in the real main window, against
// the reference server and against canned answers.
class LastTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void showsTheAccountsUploadsNewestFirst();
    void worksOverHttps();
    void leftClickCopiesTheImageLink();
    void answers_data();
    void answers();
    void boundedAnswers_data();
    void boundedAnswers();
    void thumbnailsLoadAFewAtATime();

private:
    QStringList requestedTargets(int first) const;
    void uploadSample();
    QString publishedAt(const QString& id);

    ReferenceServer reference;
    TestCertificates certificates;
    TlsFront front;
    // Answers with raw bytes set per target and records each request; tests clear their replies
    // through scope guards so that one row's answers do not reach another.
    RawHttpServer canned;
    vSender* mainWindow = nullptr;
    BalloonRecorder* balloons = nullptr;
    QTemporaryDir files;
};

void LastTest::initTestCase()
{
    QVERIFY(reference.start());
    QVERIFY(canned.listen());
    QVERIFY(certificates.create());
    QVERIFY(front.listen(reference.port(), certificates.certificateFile(TestCertificates::Loopback),
                         certificates.keyFile(TestCertificates::Loopback)));
    // Read once, when the main window is made.
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.caFile()));
    // The plain reference server is the default, and tests that need another server set their own.
    vSettings::instance()->setValue("serverAddress", reference.address());
    balloons = new BalloonRecorder;
    mainWindow = new vSender(QString());
    mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
}

void LastTest::cleanup()
{
    // Removes every recent-uploads window the test opened, so openWindow in the next test finds
    // only that test's own.
    for (vLast* window : mainWindow->findChildren<vLast*>())
        delete window;
    balloons->clear();
}

void LastTest::cleanupTestCase()
{
    delete mainWindow;
    delete balloons;
}

// first is the number of requests made before the window; the list is sorted, so the order in
// which thumbnails were asked for does not matter.
QStringList LastTest::requestedTargets(int first) const
{
    QStringList targets;
    const QList<RawHttpServer::Request> requests = canned.requests();
    for (int i = first; i < requests.size(); ++i)
        targets << QString::fromUtf8(requests[i].target);
    targets.sort();
    return targets;
}

void LastTest::uploadSample()
{
    mainWindow->changed(writeFile(files.filePath("sample.png"), samplePicture()));
    // Waits up to 20 s for the upload to finish, before the reply is read.
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow->getDropArea()->isBusy(), 20000);
}

// Key L after two uploads of a logged-in account whose passkey holds every
// character that means something in an address.
void LastTest::showsTheAccountsUploadsNewestFirst()
{
    // Each of these characters changes an address's meaning unless escaped, so carol's uploads are
    // found only if the passkey is escaped on the way out.
    const QString passkey = "a&b=c#d+e%f g/h?i";
    QVERIFY(reference.addAccount("carol", passkey));
    vSettings::instance()->setValue("serverAddress", reference.address());
    vAccount::instance()->setPasskey(passkey);
    vAccount::instance()->setUserName("carol");
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        uploadSample();
        // Prepended so ids[0] is the newer upload, matching newest-first order.
        ids.prepend(mainWindow->getLastReply());
        QVERIFY(!ids.first().startsWith("E:"));
    }

    // The L key, typed on the X server into the focused main window, opens the window.
    QVERIFY(Xdo::focus(mainWindow));
    QVERIFY(Xdo::key("l"));
    QTRY_VERIFY(openWindow(mainWindow));
    vLast* window = openWindow(mainWindow);
    QCOMPARE(window->windowTitle(), QString("Last 10 images"));
    const QString server = "http://" + reference.address() + "/";
    // Example for two uploads: the hint, then for each upload, newest first, its full link marked
    // shown and its publication time.
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIn(window),
        (QStringList{"Click on image for copy link to clipboard", "image " + server + ids[0] + " shown",
                     "Published at " + publishedAt(ids[0]), "image " + server + ids[1] + " shown",
                     "Published at " + publishedAt(ids[1])}),
        20000);
}

// The publication time of an upload, as the reference server records it.
QString LastTest::publishedAt(const QString& id)
{
    // A missing record gives "no upload " plus the id, which makes the compared lines differ
    // instead of stopping the test.
    for (const QJsonObject& record : reference.uploadRecords()) {
        if (record.value("id").toString() == id)
            return record.value("time").toString();
    }
    return "no upload " + id;
}

// The list, the thumbnails and the links from an https:// server address,
// trusted through SSL_CERT_FILE.
void LastTest::worksOverHttps()
{
    QVERIFY(reference.addAccount("erin", "erin-key"));
    // The front's certificate is trusted through the SSL_CERT_FILE set before the main window was
    // made.
    vSettings::instance()->setValue("serverAddress", "https://" + front.address());
    vAccount::instance()->setPasskey("erin-key");
    vAccount::instance()->setUserName("erin");
    uploadSample();
    const QString id = mainWindow->getLastReply();
    QVERIFY2(!id.startsWith("E:"), qPrintable(id));

    // Opened by call rather than by key; the links shown must keep the https scheme.
    mainWindow->showLast();
    QTRY_VERIFY(openWindow(mainWindow));
    QTRY_COMPARE_WITH_TIMEOUT(
        shownIn(openWindow(mainWindow)),
        (QStringList{"Click on image for copy link to clipboard",
                     "image https://" + front.address() + "/" + id + " shown", "Published at " + publishedAt(id)}),
        20000);
}

void LastTest::leftClickCopiesTheImageLink()
{
    vSettings::instance()->setValue("serverAddress", canned.address());
    const QByteArray list = R"([{"id":"a.png","time":"1"}])";
    canned.setRawReplyFor(listTarget, RawHttpServer::response(list));
    canned.setRawReplyFor("/ta.png", RawHttpServer::response(pngOf(QImage(40, 30, QImage::Format_RGB32))));
    // Clears both replies when the scope ends, even after a failure, so later tests find no canned
    // answer.
    const auto forget = qScopeGuard([&] {
        canned.setRawReplyFor(listTarget, QByteArray());
        canned.setRawReplyFor("/ta.png", QByteArray());
    });
    vAccount::instance()->setPasskey("k");
    vAccount::instance()->setUserName("dave");
    // The last action of the tray menu opens the window.
    mainWindow->getTrayIcon()->contextMenu()->actions().last()->trigger();
    QTRY_VERIFY(openWindow(mainWindow));
    vLast* window = openWindow(mainWindow);
    vImageView* view = nullptr;
    // Waits until the thumbnail has the picture's 40 by 30 size, which shows it was loaded.
    QTRY_VERIFY_WITH_TIMEOUT((view = window->findChild<vImageView*>()) && view->size() == QSize(40, 30), 20000);

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    // Right and middle clicks must leave the clipboard and the balloons untouched.
    QTest::mouseClick(view, Qt::RightButton);
    QTest::mouseClick(view, Qt::MiddleButton);
    QCOMPARE(clipboard->text(), QString("before"));
    QCOMPARE(balloons->balloons(), QStringList());

    QTest::mouseClick(view, Qt::LeftButton);
    // The copied link is to the image a.png, not to the thumbnail /ta.png that was fetched.
    const QString link = "http://" + canned.address() + "/a.png";
    QCOMPARE(clipboard->text(), link);
    QCOMPARE(balloons->balloons(), QStringList{"Information | Link was successfully copied to clipboard"});
}

void LastTest::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("replies"); // target, answer, target, answer...
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("requested");

    const QString server = "http://" + canned.address() + "/";
    const QByteArray here = "http://" + canned.address().toUtf8();
    const QString hint = "Click on image for copy link to clipboard";
    const QString error = vLast::loadError;
    const QByteArray picture = RawHttpServer::response(pngOf(QImage(20, 10, QImage::Format_RGB32)));
    const QByteArray oneImage = RawHttpServer::response(R"([{"id":"a.png","time":"1"}])");
    // Expected targets are given in sorted order, because requestedTargets sorts them.
    const QStringList listOnly{listTarget};
    const QStringList listAndThumbnail{listTarget, "/ta.png"};
    // The first request and every redirect followed.
    QStringList loop;
    QStringList thumbnailLoop{listTarget};
    // Example: with maxRedirects of N, a circular redirect makes the target requested N+1 times,
    // once at first and once for each redirect followed.
    for (int i = 0; i <= vBoundedFetch::maxRedirects; ++i) {
        loop << listTarget;
        thumbnailLoop << "/ta.png";
    }

    // An empty array is a valid list, so only the hint is shown.
    QTest::newRow("empty list") << QList<QByteArray>{listTarget, RawHttpServer::response("[]")} << QStringList{hint}
                                << listOnly;
    QTest::newRow("object instead of a list")
        << QList<QByteArray>{listTarget, RawHttpServer::response(R"({"id":"a.png","time":"1"})")} << QStringList{error}
        << listOnly;
    QTest::newRow("empty answer") << QList<QByteArray>{listTarget, RawHttpServer::response("")} << QStringList{error}
                                  << listOnly;
    // Three megabytes filled by a fixed formula, so every run sends the same bytes.
    QByteArray garbage(3 * 1024 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char(quint32(i) * 7919u % 256u);
    QTest::newRow("3 MB of garbage") << QList<QByteArray>{listTarget, RawHttpServer::response(garbage)}
                                     << QStringList{error} << listOnly;
    // Example: the first entry keeps its link with an empty time; the numeric id and the
    // non-object element become entries with an empty id, whose thumbnails are asked for at /t.
    QTest::newRow("missing time, numeric id, element not an object")
        << QList<QByteArray>{listTarget, RawHttpServer::response(R"([{"id":"a.png"},{"id":5,"time":"2"},"text"])")}
        << QStringList{hint,
                       "image " + server + "a.png empty",
                       "Published at ",
                       "image " + server + " empty",
                       "Published at 2",
                       "image " + server + " empty",
                       "Published at "}
        << QStringList{listTarget, "/t", "/t", "/ta.png"};
    // The tags survive in the text that shownIn reads, which shows the time was put in as text and
    // not as markup.
    QTest::newRow("markup in the time is shown as text")
        << QList<QByteArray>{listTarget,
                             RawHttpServer::response(R"([{"id":"a.png","time":"<b>1</b><img src=\"http://x/y\">"}])")}
        << QStringList{hint, "image " + server + "a.png empty", "Published at <b>1</b><img src=\"http://x/y\">"}
        << listAndThumbnail;
    // The id is percent-encoded both in the link and in the thumbnail target.
    QTest::newRow("id with characters of an address")
        << QList<QByteArray>{listTarget, RawHttpServer::response(R"([{"id":"a b?c#d/e","time":"1"}])")}
        << QStringList{hint, "image " + server + "a%20b%3Fc%23d%2Fe empty", "Published at 1"}
        << QStringList{listTarget, "/ta%20b%3Fc%23d%2Fe"};
    QTest::newRow("thumbnail that is not a picture")
        << QList<QByteArray>{listTarget, oneImage, "/ta.png", RawHttpServer::response("GIF89a but not really")}
        << QStringList{hint, "image " + server + "a.png empty", "Published at 1"} << listAndThumbnail;
    QTest::newRow("list and thumbnail redirected")
        << QList<QByteArray>{listTarget, RawHttpServer::redirect(here + "/moved"),   "/moved",   oneImage,
                             "/ta.png",  RawHttpServer::redirect(here + "/picture"), "/picture", picture}
        << QStringList{hint, "image " + server + "a.png shown", "Published at 1"}
        << QStringList{listTarget, "/moved", "/picture", "/ta.png"};
    // Neither a redirect without scheme and host nor one to a file address is followed: only the
    // list target is requested, and the error is shown.
    QTest::newRow("relative redirect") << QList<QByteArray>{listTarget, RawHttpServer::redirect("/moved"), "/moved",
                                                            oneImage}
                                       << QStringList{error} << listOnly;
    QTest::newRow("redirect to another scheme")
        << QList<QByteArray>{listTarget, RawHttpServer::redirect("file:///etc/passwd")} << QStringList{error}
        << listOnly;
    // A circular list redirect ends in the error after the limit; a circular thumbnail redirect
    // leaves only that picture empty.
    QTest::newRow("list redirected in a circle")
        << QList<QByteArray>{listTarget, RawHttpServer::redirect(here + listTarget)} << QStringList{error} << loop;
    QTest::newRow("thumbnail redirected in a circle")
        << QList<QByteArray>{listTarget, oneImage, "/ta.png", RawHttpServer::redirect(here + "/ta.png")}
        << QStringList{hint, "image " + server + "a.png empty", "Published at 1"} << thumbnailLoop;

    QJsonArray many;
    QStringList manyShown{hint};
    QStringList manyRequested{listTarget};
    // Only the first vLast::maxImages of the 1000 entries are expected to be shown and to have
    // their thumbnails requested.
    for (int i = 0; i < 1000; ++i) {
        many.append(QJsonObject{{"id", QString("i%1.png").arg(i)}, {"time", QString::number(i)}});
        if (i >= vLast::maxImages)
            continue;
        manyShown << "image " + server + QString("i%1.png empty").arg(i) << "Published at " + QString::number(i);
        manyRequested << QString("/ti%1.png").arg(i);
    }
    manyRequested.sort();
    QTest::newRow("1000 images, the first ones shown") << QList<QByteArray>{listTarget, RawHttpServer::response(QJsonDocument(many).toJson(
                                                                      QJsonDocument::Compact))}
                                 << manyShown << manyRequested;
}

// Each answer of the server, and what the window shows once every request
// it leads to has been answered; nothing more is requested afterwards.
void LastTest::answers()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, requested);
    vSettings::instance()->setValue("serverAddress", canned.address());
    vAccount::instance()->setPasskey("k");
    vAccount::instance()->setUserName("dave");
    // replies is read in pairs of a target followed by its answer.
    for (int i = 0; i + 1 < replies.size(); i += 2)
        canned.setRawReplyFor(replies[i], replies[i + 1]);
    const auto forget = qScopeGuard([&] {
        for (int i = 0; i + 1 < replies.size(); i += 2)
            canned.setRawReplyFor(replies[i], QByteArray());
    });
    // Requests made before this point belong to earlier tests and are not counted.
    const int first = canned.requests().size();

    auto* window = new vLast(mainWindow);
    QVERIFY(window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(window), shown, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(requestedTargets(first), requested, 20000);
    // Checks again after 300 ms of quiet, so a late extra request fails the row.
    QTest::qWait(300);
    QCOMPARE(requestedTargets(first), requested);
}

void LastTest::boundedAnswers_data()
{
    QTest::addColumn<HostileHttpServer::Answer>("list");
    QTest::addColumn<HostileHttpServer::Answer>("thumbnail");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QStringList>("shown");

    // A deadline far above the test's waits, for the rows that are not about timing.
    const int generous = 60000;
    const QString hint = "Click on image for copy link to clipboard";
    const QString error = vLast::loadError;
    const auto fixed = [](const QByteArray& body) { return HostileHttpServer::fixed(RawHttpServer::response(body)); };
    const QByteArray oneImage = R"([{"id":"a.png","time":"1"}])";
    const HostileHttpServer::Answer blank = fixed(BlankPng::ofSize(QSize(20, 10)));

    QJsonArray many;
    for (int i = 0; i < 100000; ++i)
        many.append(QJsonObject{{"id", QString("i%1.png").arg(i)}, {"time", QString::number(i)}});
    QStringList emptyEntries{hint};
    // %1 stands for the server's base address and is filled in by boundedAnswers once the server
    // is listening.
    for (int i = 0; i < vLast::maxImages; ++i)
        emptyEntries << "image %1 empty"
                     << "Published at ";
    // Exactly the List cap in length, with the valid JSON first and spaces after it, so a list at
    // the cap must still be read.
    const QByteArray paddedToTheCap =
        oneImage + QByteArray(int(vBoundedFetch::capOf(vBoundedFetch::List)) - oneImage.size(), ' ');

    // The list never ends, so it must be cut at its cap and end in the error.
    QTest::newRow("endless list") << HostileHttpServer::endless("[", R"({"id":"a.png"},)") << blank << generous
                                  << QStringList{error};
    QTest::newRow("slow list past the deadline")
        << HostileHttpServer::endless("[", "{},", 50) << blank << 1500 << QStringList{error};
    // Valid JSON, but larger than the cap.
    QTest::newRow("100,000 images, past the cap")
        << fixed(QJsonDocument(many).toJson(QJsonDocument::Compact)) << blank << generous << QStringList{error};
    QTest::newRow("list padded to the cap") << fixed(paddedToTheCap) << blank << generous
                                            << QStringList{hint, "image %1a.png shown", "Published at 1"};
    // 100,000 entries that still fit within the cap; only maxImages of them are shown, each with
    // an empty link and time.
    QTest::newRow("100,000 empty entries within the cap")
        << fixed("[" + QByteArray("{},").repeated(99999) + "{}]") << blank << generous << emptyEntries;
    QTest::newRow("endless thumbnail") << fixed(oneImage) << HostileHttpServer::endless("", "x") << generous
                                       << QStringList{hint, "image %1a.png empty", "Published at 1"};
    // A picture of 20000 by 20000 pixels is not shown, and its entry stays empty.
    QTest::newRow("20000 x 20000 thumbnail")
        << fixed(oneImage) << fixed(BlankPng::ofSize(QSize(20000, 20000))) << generous
        << QStringList{hint, "image %1a.png empty", "Published at 1"};
}

// The list and its thumbnails from a server that sends too much or too
// slowly: the window ends in its failure state, or shows what lies within
// the bounds; every connection ends having sent little, and the window
// answers throughout.
void LastTest::boundedAnswers()
{
    QFETCH(HostileHttpServer::Answer, list);
    QFETCH(HostileHttpServer::Answer, thumbnail);
    QFETCH(int, deadlineMs);
    QFETCH(QStringList, shown);
    // A fresh server for each row, so its connection list holds only this row's traffic.
    HostileHttpServer server;
    QVERIFY(server.listen());
    server.setAnswer(listTarget, list);
    server.setAnswer("/ta.png", thumbnail);
    vSettings::instance()->setValue("serverAddress", server.address());
    shown.replaceInStrings("%1", "http://" + server.address() + "/");
    vAccount::instance()->setPasskey("k");
    vAccount::instance()->setUserName("dave");
    // The scope guard restores the usual deadline however the row ends.
    const int usual = vBoundedFetch::deadline();
    vBoundedFetch::setDeadline(deadlineMs);
    const auto restore = qScopeGuard([&] { vBoundedFetch::setDeadline(usual); });

    // Records the longest stall of the event loop while the window loads, to show the window kept
    // answering.
    Heartbeat heartbeat;
    auto* window = new vLast(mainWindow);
    QTRY_VERIFY_WITH_TIMEOUT(isSettled(window), 30000);
    // Reading the window back as text takes the test a while.
    const qint64 longestGap = heartbeat.longestGapMs();
    QCOMPARE(shownIn(window), shown);
    for (const QByteArray& target : {listTarget, QByteArray("/ta.png")}) {
        const bool isList = target == listTarget;
        // The thumbnail bound is checked only in rows where the thumbnail ends empty.
        if (!isList && !shown.contains("image http://" + server.address() + "/a.png empty"))
            continue;
        QVERIFY2(server.waitUntilEnded(target, 5000), target);
        // Example: for the list, the bound is the List cap plus the answer's opening bytes plus
        // what the socket buffers can hold, so a connection that sent that much was not cut off at
        // the cap.
        const qint64 bound = vBoundedFetch::capOf(isList ? vBoundedFetch::List : vBoundedFetch::Picture)
                             + (isList ? list : thumbnail).start.size() + HostileHttpServer::socketBuffers;
        for (const HostileHttpServer::Connection& connection : server.connections())
            QVERIFY2(connection.target != target || connection.bytesSent < bound, target);
    }
    QVERIFY2(longestGap < Heartbeat::frozenMs, qPrintable(QString::number(longestGap)));
}

// Thumbnails are asked for a few at a time, however long the list: the next
// goes out when one has arrived.
void LastTest::thumbnailsLoadAFewAtATime()
{
    vSettings::instance()->setValue("serverAddress", canned.address());
    vAccount::instance()->setPasskey("k");
    vAccount::instance()->setUserName("dave");
    const QByteArray picture = RawHttpServer::response(pngOf(QImage(20, 10, QImage::Format_RGB32)));
    QJsonArray list;
    QList<QByteArray> thumbnails;
    for (int i = 0; i < 10; ++i) {
        list.append(QJsonObject{{"id", QString("i%1.png").arg(i)}, {"time", "1"}});
        thumbnails << "/ti" + QByteArray::number(i) + ".png";
        canned.setRawReplyFor(thumbnails.last(), picture);
        // Thumbnail requests are held until answerHeld, so the test decides when each batch is
        // answered; the guard sets -1 again.
        canned.holdAfter(thumbnails.last(), 0);
    }
    canned.setRawReplyFor(listTarget, RawHttpServer::response(QJsonDocument(list).toJson()));
    const auto forget = qScopeGuard([&] {
        for (const QByteArray& target : thumbnails + QList<QByteArray>{listTarget}) {
            canned.setRawReplyFor(target, QByteArray());
            canned.holdAfter(target, -1);
        }
    });
    const int first = canned.requests().size();

    auto* window = new vLast(mainWindow);
    // Example: 4 thumbnails are asked for first; after those are answered 4 more go out, then the
    // last 2, for 10 in all, and each count is checked after 300 ms of quiet.
    for (int asked : {4, 8, 10}) {
        QVERIFY(canned.waitForRequests(first + 1 + asked));
        QTest::qWait(300);
        QCOMPARE(requestedTargets(first).size(), 1 + asked);
        canned.answerHeld();
    }
    QTRY_COMPARE_WITH_TIMEOUT(shownIn(window).filter(" shown").size(), 10, 20000);
}

QTEST_MAIN(LastTest)
#include "tst_last.moc"
