/*
 * Tests the gallery dialog of the real program, in-process, against two servers: a reference
 * server holding one account and one known gallery, and a canned server that answers each request
 * with whatever a test sets. The dialog opens on a page choice, and openPage clicks through to the
 * page for a new or a legacy gallery. Reports records the dialog's selected and rejected signals
 * in order, and MessageBoxCloser clicks away every message box while noting its icon and text, so
 * outcome() can return one list of what happened. init resets the canned server, the server
 * address and the passkey before each test, and cleanup deletes any dialog left open.
 */
#include "vAccount.h"
#include "vBoundedFetch.h"
#include "vGallery.h"
#include "vRawHttpServer.h"
#include "vReferenceServer.h"
#include "vSender.h"
#include "vSettings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// Passkey of the alice account that initTestCase adds to the reference server; init restores it
// after tests that change it.
const QString passkey = "alice-passkey";
// A 32-character answer, the length the dialog accepts as a gallery id.
const QByteArray someId = "0123456789abcdef0123456789abcdef";

template <class T>
T* part(QWidget* gallery, const char* name)
{
    // Stops the whole run when a widget is missing, instead of letting a test use a null pointer.
    T* widget = gallery->findChild<T*>(name);
    if (!widget)
        qFatal("the gallery dialog has no %s", name);
    return widget;
}

// The entry that MessageBoxCloser::describe gives for a plain warning box.
QString warning(const QString& text)
{
    return "Warning: " + text;
}

// The entry that MessageBoxCloser::describe gives for a plain critical box.
QString critical(const QString& text)
{
    return "Critical: " + text;
}

QStringList selectedThenClosed(const QString& id)
{
    // What a dialog that succeeded reports: the chosen id, then its closing.
    return {"selected " + id, "rejected"};
}

// Closes every message box that comes up with its OK button and keeps what
// it showed: its icon and text, followed by anything that is not the plain
// form (no title, a single OK button, modal to the main window).
class MessageBoxCloser : public QObject
{
public:
    explicit MessageBoxCloser(QWidget* mainWindow)
        : mainWindow(mainWindow)
    {
        // Polls every 20 ms rather than waiting for a signal, so boxes running in a nested event
        // loop are still caught.
        connect(&timer, &QTimer::timeout, this, &MessageBoxCloser::closeOpenBox);
        timer.start(20);
    }

    // What each closed box showed, in the order the boxes came; tests clear it themselves.
    QStringList shown;

private:
    void closeOpenBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box is handled only once its window is exposed, so it has really been shown before it
        // is closed.
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        shown << describe(box);
        // Boxes without an OK button are rejected instead.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    QString describe(QMessageBox* box) const
    {
        QString text = (box->icon() == QMessageBox::Warning    ? "Warning: "
                        : box->icon() == QMessageBox::Critical ? "Critical: "
                                                               : "Other icon: ")
                       + box->text();
        if (!box->windowTitle().isEmpty())
            text += " [title " + box->windowTitle() + "]";
        // Flags any box whose buttons are not OK alone.
        if (box->standardButtons() != QMessageBox::Ok || box->buttons().size() != 1)
            text += " [other buttons]";
        // Flags boxes that are not parented to the main window.
        if (box->parentWidget() != mainWindow)
            text += " [other parent]";
        if (!box->isModal())
            text += " [not modal]";
        return text;
    }

    QWidget* mainWindow;
    QTimer timer;
};

// What a dialog reported: both signals, and their order as "selected <id>"
// and "rejected" entries.
class Reports
{
public:
    explicit Reports(vGallery* gallery)
        : selected(gallery, &vGallery::selected)
        , rejected(gallery, &QDialog::rejected)
    {
        // receiver is the context of both connections, so they end when this object is destroyed
        // and the lambdas never use a dead this.
        QObject::connect(gallery, &vGallery::selected, &receiver, [this](const QString& id) {
            order << "selected " + id;
        });
        QObject::connect(gallery, &QDialog::rejected, &receiver, [this] { order << "rejected"; });
    }

    QSignalSpy selected;
    QSignalSpy rejected;
    QStringList order;

private:
    QObject receiver;
};

// Blocking request with its own network manager: a null body makes a GET, and any other body makes
// a form POST.
QByteArray send(const QString& url, const QByteArray& postBody = QByteArray())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    QNetworkReply* reply;
    if (postBody.isNull()) {
        reply = manager.get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = manager.post(request, postBody);
    }
    QSignalSpy done(reply, &QNetworkReply::finished);
    // Waits up to 15 seconds, then returns whatever has arrived by then.
    done.wait(15000);
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

class GalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesShowOneLayoutAtATime_data();
    void pagesShowOneLayoutAtATime();

    void createdGalleryIsStoredAsTyped_data();
    void createdGalleryIsStoredAsTyped();
    void createRequestIsFormEncodedUtf8();
    void missingInputIsRefusedWithoutRequest_data();
    void missingInputIsRefusedWithoutRequest();
    void wrongPasskeyFailsAndCreateCanBeRetried();
    void createAnswers_data();
    void createAnswers();

    void checkAnswers_data();
    void checkAnswers();
    void idsCheckedByTheReferenceServer_data();
    void idsCheckedByTheReferenceServer();

    void answersAreLimited_data();
    void answersAreLimited();
    void textsStayAsSentWhileRequestRuns_data();
    void textsStayAsSentWhileRequestRuns();

private:
    vGallery* openPage(const QString& pageButton);
    QStringList outcome(const Reports& reports);

    ReferenceServer reference;
    RawHttpServer canned;
    vSender* window = nullptr;
    MessageBoxCloser* boxes = nullptr;
    // Id of the gallery created in initTestCase, used to check a known id.
    QString knownId;
};

void GalleryTest::initTestCase()
{
    QVERIFY(reference.start());
    QVERIFY(reference.addAccount("alice", passkey));
    QVERIFY(canned.listen());
    window = new vSender(QString());
    window->show();
    boxes = new MessageBoxCloser(window);

    const QString createUrl = "http://" + reference.address() + "/gallery.php";
    // Creates the Known gallery directly on the reference server; a 32-character answer shows that
    // creation worked.
    knownId = QString::fromUtf8(send(createUrl, "n=Known&d=&p=" + passkey.toUtf8()));
    QCOMPARE(knownId.size(), 32);
}

void GalleryTest::init()
{
    // Tests use the canned server unless they set the reference server themselves.
    vSettings::instance()->setValue("serverAddress", canned.address());
    canned.setBehaviour(RawHttpServer::Answer);
    canned.setReply(200, someId);
    // Clears any raw reply left by answersAreLimited.
    canned.setRawReply(QByteArray());
    vAccount::instance()->setPasskey(passkey);
    boxes->shown.clear();
}

void GalleryTest::cleanup()
{
    // Dialogs are children of the main window, so any that a test left behind are found and
    // deleted here.
    qDeleteAll(window->findChildren<vGallery*>());
}

vGallery* GalleryTest::openPage(const QString& pageButton)
{
    auto* gallery = new vGallery(window);
    // An empty name leaves the dialog on its opening page.
    if (!pageButton.isEmpty())
        QTest::mouseClick(part<QPushButton>(gallery, qPrintable(pageButton)), Qt::LeftButton);
    return gallery;
}

// What the dialog reported and the messages it showed, in order, once it has
// closed or shown a message.
QStringList GalleryTest::outcome(const Reports& reports)
{
    QDeadlineTimer deadline(20000);
    // Polls every 20 ms, for up to 20 seconds, until the dialog closes or a message box has been
    // shown.
    while (!reports.order.contains("rejected") && boxes->shown.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    // Signal entries come first, then the message boxes.
    return reports.order + boxes->shown;
}

void GalleryTest::pagesShowOneLayoutAtATime_data()
{
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QStringList>("visible");

    QTest::newRow("on opening") << QString() << QStringList{"createNew", "useLegacy"};
    QTest::newRow("new gallery") << "createNew"
                                 << QStringList{"createButton", "descEdit", "label", "label_2", "nameEdit"};
    QTest::newRow("legacy gallery") << "useLegacy" << QStringList{"idEdit", "label_3", "useButton"};
}

void GalleryTest::pagesShowOneLayoutAtATime()
{
    QFETCH(QString, pageButton);
    QFETCH(QStringList, visible);

    vGallery* gallery = openPage(pageButton);

    QVERIFY(gallery->isVisible());
    // The dialog is shown non-modal.
    QVERIFY(!gallery->isModal());
    QCOMPARE(gallery->windowTitle(), QString("Galleries"));
    QStringList shown;
    // Only direct children are collected, and then sorted, so the comparison does not depend on
    // layout order.
    for (QWidget* widget : gallery->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isVisible())
            shown << widget->objectName();
    }
    shown.sort();
    QCOMPARE(shown, visible);
}

void GalleryTest::createdGalleryIsStoredAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("plain") << "Holiday" << "three pictures";
    QTest::newRow("spaces and non-ASCII") << "Отпуск 2026 ü" << "Море & горы = 100%";
    // A description made only of line breaks still counts as given and is stored unchanged.
    QTest::newRow("description of line breaks only") << "Breaks" << "\n\n";
}

void GalleryTest::createdGalleryIsStoredAsTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    vSettings::instance()->setValue("serverAddress", reference.address());
    QPointer<vGallery> gallery = openPage("createNew");
    Reports reports(gallery);

    part<QLineEdit>(gallery, "nameEdit")->setText(name);
    part<QTextEdit>(gallery, "descEdit")->setPlainText(description);
    QTest::mouseClick(part<QPushButton>(gallery, "createButton"), Qt::LeftButton);

    const QStringList reported = outcome(reports);
    QCOMPARE(reports.selected.count(), 1);
    QCOMPARE(reports.rejected.count(), 1);
    const QString id = reports.selected.first().first().toString();
    QCOMPARE(id.size(), 32);
    QCOMPARE(reported, selectedThenClosed(id));
    // A dialog that succeeded deletes itself after closing.
    QTRY_VERIFY(gallery.isNull());

    // Reads the stored gallery back from the reference server as JSON and compares its name and
    // description with what was typed.
    const QJsonObject stored =
        QJsonDocument::fromJson(send("http://" + reference.address() + "/gallery.php?i=" + id + "&d=1")).object();
    QCOMPARE(stored.value("name").toString(), name);
    QCOMPARE(stored.value("description").toString(), description);
}

void GalleryTest::createRequestIsFormEncodedUtf8()
{
    // A passkey holding characters that form encoding must escape.
    vAccount::instance()->setPasskey("k&y %");
    vGallery* gallery = openPage("createNew");
    Reports reports(gallery);

    part<QLineEdit>(gallery, "nameEdit")->setText("Отпуск 2026 ü");
    part<QTextEdit>(gallery, "descEdit")->setPlainText("a&b=c+d\n/?");
    // Counted before the click, since the canned server keeps earlier requests.
    const int before = canned.requests().size();
    QTest::mouseClick(part<QPushButton>(gallery, "createButton"), Qt::LeftButton);

    QVERIFY(canned.waitForRequests(before + 1));
    const RawHttpServer::Request request = canned.requests().last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/gallery.php"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    // Spaces become %20, not +, and &, =, +, the newline, / and ? in the values are escaped; the
    // name is sent as percent-encoded UTF-8.
    QCOMPARE(request.body, QByteArray("n=%D0%9E%D1%82%D0%BF%D1%83%D1%81%D0%BA%202026%20%C3%BC"
                                      "&d=a%26b%3Dc%2Bd%0A%2F%3F&p=k%26y%20%25"));
    QCOMPARE(outcome(reports), selectedThenClosed(someId));
}

void GalleryTest::missingInputIsRefusedWithoutRequest_data()
{
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");

    QTest::newRow("no name") << "createNew" << "" << "d" << "Name can't be empty.";
    QTest::newRow("no description") << "createNew" << "n" << "" << "Description can't be empty.";
    // With both fields empty, only the name message is shown.
    QTest::newRow("nothing, the name comes first") << "createNew" << "" << "" << "Name can't be empty.";
    // The legacy page leaves the name and description blank and asks only for the id.
    QTest::newRow("no id") << "useLegacy" << "" << "" << "ID can't be empty.";
}

void GalleryTest::missingInputIsRefusedWithoutRequest()
{
    QFETCH(QString, pageButton);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, message);
    const bool creating = pageButton == "createNew";
    vGallery* gallery = openPage(pageButton);
    Reports reports(gallery);
    auto* nameEdit = part<QLineEdit>(gallery, "nameEdit");
    auto* descEdit = part<QTextEdit>(gallery, "descEdit");
    auto* action = part<QPushButton>(gallery, creating ? "createButton" : "useButton");
    nameEdit->setText(name);
    descEdit->setPlainText(description);
    const int before = canned.requests().size();

    QTest::mouseClick(action, Qt::LeftButton);
    // Checked straight after the click, so the message box must have been shown and closed before
    // the click returns.
    QCOMPARE(boxes->shown, QStringList{warning(message)});
    // A refused click leaves the button usable.
    QVERIFY(action->isEnabled());

    // Completed, the same dialog sends exactly one request: the refused
    // click sent none.
    if (creating) {
        nameEdit->setText("n");
        descEdit->setPlainText("d");
    } else {
        part<QLineEdit>(gallery, "idEdit")->setText("i");
    }
    QTest::mouseClick(action, Qt::LeftButton);
    // Cleared after the click so that outcome waits for the dialog's own reports instead of
    // returning at once on the earlier box.
    boxes->shown.clear();
    // Creating selects the id the server answered, while the legacy page selects the id as typed.
    QCOMPARE(outcome(reports), selectedThenClosed(creating ? QString(someId) : "i"));
    QCOMPARE(canned.requests().size(), before + 1);
}

void GalleryTest::wrongPasskeyFailsAndCreateCanBeRetried()
{
    vSettings::instance()->setValue("serverAddress", reference.address());
    vAccount::instance()->setPasskey("not-a-passkey");
    vGallery* gallery = openPage("createNew");
    Reports reports(gallery);
    auto* createButton = part<QPushButton>(gallery, "createButton");
    part<QLineEdit>(gallery, "nameEdit")->setText("Mine");
    part<QTextEdit>(gallery, "descEdit")->setPlainText("d");

    QTest::mouseClick(createButton, Qt::LeftButton);
    // The button is disabled while the request runs.
    QVERIFY(!createButton->isEnabled());
    // With the wrong passkey, the dialog shows only this message and stays open.
    QCOMPARE(outcome(reports), QStringList{critical("Unknown error.")});
    QVERIFY(createButton->isEnabled());
    QVERIFY(gallery->isVisible());

    boxes->shown.clear();
    vAccount::instance()->setPasskey(passkey);
    QTest::mouseClick(createButton, Qt::LeftButton);
    // Retried with the right passkey, the same dialog reports a selection and then its closing.
    QCOMPARE(outcome(reports).size(), 2);
    QCOMPARE(reports.order.last(), QString("rejected"));
}

void GalleryTest::createAnswers_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    const int answer = RawHttpServer::Answer;
    const QStringList failed{critical("Unknown error.")};
    // Only an answer of exactly 32 plain characters with HTTP 200 is taken as an id; 31 or 33
    // characters fail.
    QTest::newRow("32 characters") << answer << 200 << someId << selectedThenClosed(someId);
    QTest::newRow("31 characters") << answer << 200 << someId.left(31) << failed;
    QTest::newRow("33 characters") << answer << 200 << QByteArray(someId + "0") << failed;
    // The answer is read up to the NUL, so the 32 characters before it form the id.
    QTest::newRow("32 characters, NUL, more") << answer << 200 << QByteArray(someId + QByteArray("\0junk", 5))
                                              << selectedThenClosed(someId);
    // This answer has 32 characters but is 64 bytes in UTF-8, and it fails.
    QTest::newRow("32 two-byte letters") << answer << 200 << QString(32, QChar(0x436)).toUtf8() << failed;
    // The slash row is 30 characters plus two, and the markup row is 3 plus 25 plus 4; both are 32
    // characters long, yet both fail.
    QTest::newRow("32 characters with a slash") << answer << 200 << QByteArray(someId.left(30) + "/.") << failed;
    QTest::newRow("32 characters with markup") << answer << 200 << QByteArray("<b>" + someId.left(25) + "</b>")
                                               << failed;
    QTest::newRow("server error code") << answer << 200 << QByteArray("E:5") << failed;
    QTest::newRow("32 characters with HTTP 500") << answer << 500 << someId << failed;
    QTest::newRow("connection closed") << int(RawHttpServer::CloseWithoutAnswer) << 200 << QByteArray() << failed;
    QTest::newRow("nothing listening") << int(RawHttpServer::Refuse) << 0 << QByteArray() << failed;
}

void GalleryTest::createAnswers()
{
    QFETCH(int, behaviour);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    canned.setBehaviour(RawHttpServer::Behaviour(behaviour));
    // Status and body of the canned answer for this row; the nothing-listening row uses status 0
    // because that answer is never sent.
    canned.setReply(status, body);
    vGallery* gallery = openPage("createNew");
    Reports reports(gallery);
    auto* createButton = part<QPushButton>(gallery, "createButton");
    part<QLineEdit>(gallery, "nameEdit")->setText("n");
    part<QTextEdit>(gallery, "descEdit")->setPlainText("d");

    QTest::mouseClick(createButton, Qt::LeftButton);

    QCOMPARE(outcome(reports), expected);
    // After a failure, the dialog stays open and the button can be pressed again.
    if (expected.last() != "rejected") {
        QVERIFY(createButton->isEnabled());
        QVERIFY(gallery->isVisible());
    }
}

void GalleryTest::checkAnswers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("expected");

    const int answer = RawHttpServer::Answer;
    const QByteArray json = "{\"id\":\"x\"}";
    const QStringList unknown{critical("Unknown error.")};
    const QStringList incorrect{critical("Gallery's id isn't correct.")};
    // A pasted text of 40 characters, gallery/ followed by the id, sends only the id in the query.
    QTest::newRow("40-character pasted link")
        << QString("gallery/" + someId) << answer << 200 << json << QByteArray("/gallery.php?i=" + someId + "&d=1")
        << selectedThenClosed(someId);
    QTest::newRow("short id sent whole") << "abc123" << answer << 200 << json
                                         << QByteArray("/gallery.php?i=abc123&d=1") << selectedThenClosed("abc123");
    // The space, &, / and the Cyrillic letter are percent-encoded in the query, and the id is
    // reported as typed.
    QTest::newRow("id percent-encoded") << "a b&c/ж" << answer << 200 << json
                                        << QByteArray("/gallery.php?i=a%20b%26c%2F%D0%B6&d=1")
                                        << selectedThenClosed("a b&c/ж");
    // A three-character answer such as E:4 means a wrong id; with a fourth character, as in E:44,
    // the answer is taken as success.
    QTest::newRow("three characters") << "abc" << answer << 200 << QByteArray("E:4")
                                      << QByteArray("/gallery.php?i=abc&d=1") << incorrect;
    // The NUL ends the answer, which leaves E:4.
    QTest::newRow("three characters before NUL")
        << "abc" << answer << 200 << QByteArray("E:4\0more", 8) << QByteArray("/gallery.php?i=abc&d=1") << incorrect;
    QTest::newRow("four characters") << "abc" << answer << 200 << QByteArray("E:44")
                                     << QByteArray("/gallery.php?i=abc&d=1") << selectedThenClosed("abc");
    QTest::newRow("empty answer") << "abc" << answer << 200 << QByteArray() << QByteArray("/gallery.php?i=abc&d=1")
                                  << unknown;
    // An answer that starts with NUL is empty and gives the unknown error.
    QTest::newRow("NUL first") << "abc" << answer << 200 << QByteArray("\0{}", 3)
                               << QByteArray("/gallery.php?i=abc&d=1") << unknown;
    QTest::newRow("HTTP 500") << "abc" << answer << 500 << json << QByteArray("/gallery.php?i=abc&d=1") << unknown;
    QTest::newRow("HTTP 404") << "abc" << answer << 404 << QByteArray("Not found")
                              << QByteArray("/gallery.php?i=abc&d=1") << unknown;
    // These rows have no target, because the request is not checked when the connection fails.
    QTest::newRow("connection closed") << "abc" << int(RawHttpServer::CloseWithoutAnswer) << 200 << QByteArray()
                                       << QByteArray() << unknown;
    QTest::newRow("nothing listening") << "abc" << int(RawHttpServer::Refuse) << 0 << QByteArray() << QByteArray() << unknown;
}

void GalleryTest::checkAnswers()
{
    QFETCH(QString, typed);
    QFETCH(int, behaviour);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, target);
    QFETCH(QStringList, expected);
    canned.setBehaviour(RawHttpServer::Behaviour(behaviour));
    canned.setReply(status, body);
    vGallery* gallery = openPage("useLegacy");
    Reports reports(gallery);
    auto* useButton = part<QPushButton>(gallery, "useButton");
    part<QLineEdit>(gallery, "idEdit")->setText(typed);
    const int before = canned.requests().size();

    QTest::mouseClick(useButton, Qt::LeftButton);
    // Disabled at once while the check runs.
    QVERIFY(!useButton->isEnabled());

    QCOMPARE(outcome(reports), expected);
    if (expected.last() != "rejected") {
        QVERIFY(useButton->isEnabled());
        QVERIFY(gallery->isVisible());
    }
    if (!target.isEmpty()) {
        QCOMPARE(canned.requests().size(), before + 1);
        QCOMPARE(canned.requests().last().method, QByteArray("GET"));
        QCOMPARE(canned.requests().last().target, target);
    }
}

void GalleryTest::idsCheckedByTheReferenceServer_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    // A full gallery link on the reference server, with /g before the known id, selects that id.
    QTest::newRow("known id, pasted as a gallery link")
        << "http://" + reference.address() + "/g" + knownId << selectedThenClosed(knownId);
    // Thirty-two f characters form a well-shaped id that the reference server does not know.
    QTest::newRow("unknown id") << QString(32, 'f') << QStringList{critical("Gallery's id isn't correct.")};
}

void GalleryTest::idsCheckedByTheReferenceServer()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    vSettings::instance()->setValue("serverAddress", reference.address());
    vGallery* gallery = openPage("useLegacy");
    Reports reports(gallery);
    auto* useButton = part<QPushButton>(gallery, "useButton");
    part<QLineEdit>(gallery, "idEdit")->setText(typed);

    QTest::mouseClick(useButton, Qt::LeftButton);

    QCOMPARE(outcome(reports), expected);
    if (expected.last() != "rejected")
        QVERIFY(useButton->isEnabled());
}

void GalleryTest::answersAreLimited_data()
{
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("trickle");

    // Announces 100000 bytes, of which only the head and the trickle ever arrive.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    // 70000 bytes is more than 64 KiB, which is 65536 bytes.
    const QByteArray huge = "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + QByteArray(70000, 'x');
    QTest::newRow("create, answer over 64 KiB") << "createNew" << huge << QByteArray();
    QTest::newRow("check, answer over 64 KiB") << "useLegacy" << huge << QByteArray();
    QTest::newRow("create, trickled answer") << "createNew" << QByteArray(head + someId) << QByteArray("x");
    QTest::newRow("check, trickled answer") << "useLegacy" << QByteArray(head + "{") << QByteArray("x");
}

void GalleryTest::answersAreLimited()
{
    QFETCH(QString, pageButton);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, trickle);
    // Without trickle bytes, the whole raw reply is sent at once.
    canned.setBehaviour(trickle.isEmpty() ? RawHttpServer::Answer : RawHttpServer::Trickle);
    canned.setRawReply(raw);
    canned.setTrickle(trickle);
    // The fetch deadline is cut to 1.5 seconds so that a trickled answer times out quickly; it is
    // restored before any check, because a failing check returns early.
    const int generous = vBoundedFetch::deadline();
    vBoundedFetch::setDeadline(1500);
    vGallery* gallery = openPage(pageButton);
    Reports reports(gallery);
    // Every field is filled, with the name left empty on the legacy page, so either page's button
    // sends a request.
    part<QLineEdit>(gallery, "nameEdit")->setText(pageButton == "createNew" ? "n" : "");
    part<QTextEdit>(gallery, "descEdit")->setPlainText("d");
    part<QLineEdit>(gallery, "idEdit")->setText("abc");
    auto* button = part<QPushButton>(gallery, pageButton == "createNew" ? "createButton" : "useButton");

    QTest::mouseClick(button, Qt::LeftButton);
    const QStringList reported = outcome(reports);
    vBoundedFetch::setDeadline(generous);

    QCOMPARE(reported, QStringList{critical("Unknown error.")});
    QVERIFY(button->isEnabled());
}

void GalleryTest::textsStayAsSentWhileRequestRuns_data()
{
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("selected");

    QTest::newRow("name while creating") << "createNew" << "nameEdit" << QString(someId);
    QTest::newRow("id while checking") << "useLegacy" << "idEdit" << "typed";
}

void GalleryTest::textsStayAsSentWhileRequestRuns()
{
    QFETCH(QString, pageButton);
    QFETCH(QString, edit);
    QFETCH(QString, selected);
    // The server holds its answer, so the edits below happen while the request is still running.
    canned.setBehaviour(RawHttpServer::NeverAnswer);
    vGallery* gallery = openPage(pageButton);
    Reports reports(gallery);
    auto* lineEdit = part<QLineEdit>(gallery, qPrintable(edit));
    lineEdit->setText("typed");
    part<QTextEdit>(gallery, "descEdit")->setPlainText("d");
    const int before = canned.requests().size();
    QTest::mouseClick(part<QPushButton>(gallery, pageButton == "createNew" ? "createButton" : "useButton"),
                      Qt::LeftButton);
    QVERIFY(canned.waitForRequests(before + 1));

    // Select all followed by Backspace empties the field while the request runs.
    QTest::keyClick(lineEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(lineEdit, Qt::Key_Backspace);
    // Releases the held answer.
    canned.answerHeld();

    // The result uses what was sent, not the emptied field: the server's id when creating, and the
    // typed id when checking.
    QCOMPARE(outcome(reports), selectedThenClosed(selected));
}

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
