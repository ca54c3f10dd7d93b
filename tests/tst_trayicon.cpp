/*
 * Drives the tray icon of a shown sender window through its notifications, tooltip, context menu
 * and activation signals, and watches the balloons in two ways. The BalloonRecorder collects one
 * "title | text" string per notification. TrayHost::visibleBalloon() returns the balloon widget on
 * screen, whose labels and pixmap are then inspected. initTestCase builds the tray host, the
 * window and the recorder once, in that order. Before each test, init clears the recorded balloons
 * and shows the window again, so a test that hides the window or records balloons does not affect
 * the next one.
 */
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vSender.h"
#include "vTrayHost.h"
#include "vTrayIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QStyle>
#include <QTest>

namespace {

// Runs `id -un` and waits for it to finish, so the result is the current login name; trimming
// drops the trailing newline. The tooltip and the client id are compared against this name when no
// account is set.
QString logonName()
{
    QProcess id;
    id.start("id", {"-un"});
    id.waitForFinished();
    return QString::fromUtf8(id.readAllStandardOutput()).trimmed();
}

// Skips labels with empty text, such as a label that only shows a pixmap, so a balloon normally
// yields just its title and text, in findChildren order.
QStringList labelTexts(QWidget* balloon)
{
    QStringList texts;
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// A null image means no label in the balloon carries a pixmap, which is how the tests detect a
// balloon shown without an icon.
QImage iconOf(QWidget* balloon)
{
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull())
            return pixmap.toImage();
    }
    return QImage();
}

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void balloonKinds_data();
    void balloonKinds();
    void progressShowsOnlyWhileWindowIsHidden();
    void clickOnSuccessBalloonCopiesLinkOnce();
    void toolTipTellsTheAccountState();
    void menuAndNotAuthorized();
    void doubleClickTogglesWindow();

private:
    // Created first. initTestCase then waits for the system tray to report itself available before
    // it constructs the window that owns the tray icon.
    TrayHost* host = nullptr;
    vSender* window = nullptr;
    BalloonRecorder* balloons = nullptr;
};

void TrayIconTest::initTestCase()
{
    host = new TrayHost;
    QVERIFY(host->isActive());
    // Polled rather than checked once, because availability may be reported only after the host is
    // active.
    QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    balloons = new BalloonRecorder;
}

void TrayIconTest::init()
{
    balloons->clear();
    window->show();
}

void TrayIconTest::cleanupTestCase()
{
    // Deleted in the reverse order of creation.
    delete balloons;
    delete window;
    delete host;
}

// Each row gives a notification kind, the balloon title and text expected for it, and the standard
// pixmap expected as its icon.
void TrayIconTest::balloonKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");

    QTest::newRow("uploaded") << int(Uploaded) << "Screenshot was successfully uploaded"
                              << "Click here for copy link to clipboard\nhttp://host/a.png"
                              << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("error") << int(Error) << "Error" << "E:3" << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("information") << int(Information) << "Information" << "Save to file is enabled"
                                 << int(QStyle::SP_MessageBoxInformation);
}

void TrayIconTest::balloonKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    const QString message = kind == Uploaded ? QString("http://host/a.png") : text;

    window->getTrayIcon()->notify(message, kind);

    // Exactly one entry is expected, because init cleared the recorder before this row.
    QCOMPARE(balloons->balloons(), QStringList{title + " | " + text});
    QWidget* balloon = nullptr;
    QTRY_VERIFY((balloon = TrayHost::visibleBalloon()));
    QCOMPARE(labelTexts(balloon), (QStringList{title, text}));
    const QImage shown = iconOf(balloon);
    QVERIFY(!shown.isNull());
    // The expected icon is rendered at the size actually shown. Both images are converted to
    // ARGB32, so a difference in pixel format alone does not fail the comparison.
    const QImage expected =
        QApplication::style()->standardIcon(QStyle::StandardPixmap(icon)).pixmap(shown.size()).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void TrayIconTest::progressShowsOnlyWhileWindowIsHidden()
{
    // While the window is visible, a progress report gives no balloon.
    window->progress(4096, 123456);
    QVERIFY(balloons->balloons().isEmpty());

    window->hide();
    // Once the window is hidden, each report gives its own "Loading..." balloon with bytes done
    // and total, for example 4096 of 123456.
    window->progress(4096, 123456);
    window->progress(8192, 123456);
    QCOMPARE(balloons->balloons(),
             (QStringList{"Loading... | 4096 bytes of 123456", "Loading... | 8192 bytes of 123456"}));
    QWidget* balloon = nullptr;
    QTRY_VERIFY((balloon = TrayHost::visibleBalloon()));
    QVERIFY(iconOf(balloon).isNull());

    // An unknown kind (7) shows nothing, so the count stays at the two progress balloons.
    window->getTrayIcon()->notify("unknown kind", 7);
    QCOMPARE(balloons->balloons().size(), 2);
}

void TrayIconTest::clickOnSuccessBalloonCopiesLinkOnce()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    window->getTrayIcon()->notify("http://host/b.png", Uploaded);
    // The sentinel is set after notify, so only the click can put the link on the clipboard.
    // Clicking an Error balloon afterwards must leave the sentinel in place.
    clipboard->setText("sentinel");
    QWidget* balloon = nullptr;
    QTRY_VERIFY((balloon = TrayHost::visibleBalloon()));
    QTest::mouseClick(balloon, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QString("http://host/b.png"));

    clipboard->setText("sentinel");
    window->getTrayIcon()->notify("E:3", Error);
    QTRY_VERIFY((balloon = TrayHost::visibleBalloon()));
    QTest::mouseClick(balloon, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QString("sentinel"));
}

void TrayIconTest::toolTipTellsTheAccountState()
{
    vTrayIcon* tray = window->getTrayIcon();
    // With no passkey and no user name, the tooltip falls back to the login name.
    QCOMPARE(tray->toolTip(), "You're " + logonName());

    vAccount::instance()->setPasskey("key");
    vAccount::instance()->setUserName("alice");
    QCOMPARE(tray->toolTip(), QString("You're logged in as alice"));
    QVERIFY(vAccount::instance()->isAuthorized());

    // Cleared again so later tests see an unauthorized account whose client id is the login name.
    vAccount::instance()->setPasskey(QString());
    vAccount::instance()->setUserName(QString());
    QCOMPARE(tray->toolTip(), "You're " + logonName());
    QCOMPARE(vAccount::instance()->clientId(), logonName());
    QVERIFY(!vAccount::instance()->isAuthorized());
}

void TrayIconTest::menuAndNotAuthorized()
{
    // Each entry is read as the action text, "=", then its data.
    const QList<QAction*> actions = window->getTrayIcon()->contextMenu()->actions();
    QStringList entries;
    for (QAction* action : actions)
        entries.append(action->text() + "=" + action->data().toString());
    // The destinations' submenu, and the deletion link hidden until an
    // upload gives one.
    QCOMPARE(entries, (QStringList{"Send as JPG=0", "Send as PNG=1", "Upload to=", "Copy deletion link=",
                                   "Last 10 images=3"}));
    // Index 3 is "Copy deletion link", which is hidden while there is no upload.
    QVERIFY(!actions.at(3)->isVisible());

    // The last action, the image list, answers an unauthorized account with an Information
    // balloon.
    actions.last()->trigger();
    QCOMPARE(balloons->balloons(), QStringList{"Information | You're not authorized"});
}

void TrayIconTest::doubleClickTogglesWindow()
{
    QSystemTrayIcon* tray = window->getTrayIcon();
    // A single click (Trigger) leaves the window shown; only DoubleClick toggles it.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window->isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(!window->isVisible());
    // The stylesheet is cleared first, so the final check shows that showing the window through a
    // double-click sets a stylesheet beginning with the vSender background rule.
    window->setStyleSheet(QString());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isVisible());
    QVERIFY(window->styleSheet().startsWith("vSender { background: "));
}

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
