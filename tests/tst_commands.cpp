#include "dropArea.h"
#include "vAccount.h"
#include "vBalloonRecorder.h"
#include "vLast.h"
#include "vSender.h"
#include "vSenderWindowTest.h"
#include "vSettings.h"
#include "vTrayIcon.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QGuiApplication>
#include <QTest>

// The main window's letter keys, pressed for real on the X server.
class CommandsTest : public SenderWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void lettersActWhateverTheModifiers_data();
    void lettersActWhateverTheModifiers();
    void letterInACyrillicLayoutActsByPosition_data();
    void letterInACyrillicLayoutActsByPosition();
    void hideAndRestore();
    void stayOnTopTogglesBack();
    void logoutAndRecentUploads();
    void settingsOpenOnTheFirstTab_data();
    void settingsOpenOnTheFirstTab();

private:
    void press(const QString& combination);
    int uploadsOfType(const QByteArray& type) const;

};

void CommandsTest::initTestCase()
{
    QVERIFY(openAndShowWindow());
}

void CommandsTest::init()
{
    balloons->clear();
    window->show();
    QVERIFY(Xdo::focus(window));
    QGuiApplication::clipboard()->setImage(QImage(16, 16, QImage::Format_RGB32));
}

void CommandsTest::cleanupTestCase()
{
    Xdo::setLayouts("us", 0);
}

void CommandsTest::press(const QString& combination)
{
    QVERIFY(Xdo::key(combination));
    // Let the key events arrive before looking at what they did.
    QTest::qWait(300);
}

int CommandsTest::uploadsOfType(const QByteArray& type) const
{
    int count = 0;
    for (const RawHttpServer::Request& request : server.requests())
        count += request.body.contains("Content-Type: " + type + "\r\n") ? 1 : 0;
    return count;
}

void CommandsTest::lettersActWhateverTheModifiers_data()
{
    QTest::addColumn<QString>("combination");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("b") << "b" << QByteArray("image/jpeg");
    QTest::newRow("shift+b") << "shift+b" << QByteArray("image/jpeg");
    QTest::newRow("ctrl+b") << "ctrl+b" << QByteArray("image/jpeg");
    QTest::newRow("n") << "n" << QByteArray("image/png");
}

void CommandsTest::lettersActWhateverTheModifiers()
{
    QFETCH(QString, combination);
    QFETCH(QByteArray, type);
    const int before = uploadsOfType(type);
    QVERIFY(Xdo::key(combination));
    QTRY_COMPARE(uploadsOfType(type), before + 1);
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

void CommandsTest::letterInACyrillicLayoutActsByPosition_data()
{
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("activeGroup");
    QTest::newRow("us,ru with ru active") << "us,ru" << 1;
    // No Latin letter in any group: the key in the B position of a US keyboard.
    QTest::newRow("ru alone") << "ru" << 0;
}

void CommandsTest::letterInACyrillicLayoutActsByPosition()
{
    QFETCH(QString, layouts);
    QFETCH(int, activeGroup);
    QVERIFY(Xdo::setLayouts(layouts, activeGroup));
    QVERIFY(Xdo::focus(window));
    const int before = uploadsOfType("image/jpeg");
    // In the Russian layout the key in the B position types this letter.
    QVERIFY(Xdo::key("Cyrillic_i"));
    QTRY_COMPARE(uploadsOfType("image/jpeg"), before + 1);
    QTRY_VERIFY(!window->getDropArea()->isBusy());
    QVERIFY(Xdo::setLayouts("us", 0));
}

void CommandsTest::hideAndRestore()
{
    press("x");
    QVERIFY(window->isVisible());
    press("h");
    QVERIFY(!window->isVisible());
    window->restore();
    QVERIFY(window->isVisible());
}

void CommandsTest::stayOnTopTogglesBack()
{
    const Qt::WindowFlags before = window->windowFlags();
    press("w");
    QVERIFY((window->windowFlags() ^ before) == Qt::WindowStaysOnTopHint);
    QVERIFY(window->isVisible());
    QVERIFY(Xdo::focus(window));
    press("w");
    QCOMPARE(window->windowFlags(), before);
    QVERIFY(window->isVisible());
}

void CommandsTest::logoutAndRecentUploads()
{
    vAccount::instance()->setPasskey("key");
    vAccount::instance()->setUserName("alice");
    press("l");
    QCOMPARE(window->findChildren<vLast*>().size(), 1);
    delete window->findChild<vLast*>();
    QVERIFY(Xdo::focus(window));
    press("d");
    QVERIFY(!vAccount::instance()->isAuthorized());
    QVERIFY(vAccount::instance()->passkey().isEmpty());
    QVERIFY(window->getTrayIcon()->toolTip().startsWith("You're ") && !window->getTrayIcon()->toolTip().contains("alice"));
    press("d");
    press("l");
    QCOMPARE(balloons->balloons(), (QStringList{"Information | You're logged out", "Information | You're logged out",
                                                "Information | You're not authorized"}));
}

void CommandsTest::settingsOpenOnTheFirstTab_data()
{
    QTest::addColumn<QString>("combination");
    QTest::newRow("window key") << "s";
    QTest::newRow("hotkey") << "ctrl+shift+alt+s";
}

void CommandsTest::settingsOpenOnTheFirstTab()
{
    QFETCH(QString, combination);
    auto settingsDialogs = [] {
        QList<QWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "vSettingsClass" && widget->isVisible())
                found << widget;
        }
        return found;
    };
    // Already open on another tab: brought back to the first one.
    vSettings::instance()->showDialog(3);
    QCOMPARE(settingsDialogs().size(), 1);
    QVERIFY(Xdo::focus(window));
    QVERIFY(Xdo::key(combination));
    auto* tabs = settingsDialogs().first()->findChild<QTabWidget*>("tabWidget");
    QTRY_COMPARE(tabs->currentIndex(), 0);
    QCOMPARE(settingsDialogs().size(), 1);
    settingsDialogs().first()->close();

    QVERIFY(Xdo::focus(window));
    QVERIFY(Xdo::key(combination));
    QTRY_COMPARE(settingsDialogs().size(), 1);
    QCOMPARE(settingsDialogs().first()->findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    settingsDialogs().first()->close();
}

QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
