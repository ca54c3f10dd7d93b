/*
 * Checks platform glue against a live session: the logon name against `id -un`, taskbar progress
 * against the launcher Update signals on the session bus, and the window background against a
 * compositor that is started and stopped. The tests need a session bus and a display that can run
 * xcompmgr.
 */
#include "vLogonName.h"
#include "vSender.h"
#include "vTaskbarProgress.h"
#include "vWindowGlass.h"

#include <QDBusConnection>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Receives the launcher progress updates the program sends on the session bus.
class LauncherListener : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> updates;

public slots:
    // Only updates for the program's desktop entry are recorded.
    void update(const QString& application, const QVariantMap& properties)
    {
        if (application == "application://vsender.desktop")
            updates.append(properties);
    }
};

class PlatformTest : public QObject
{
    Q_OBJECT

private slots:
    void logonNameIsTheEffectiveUser();
    void taskbarProgressReachesTheLauncher();
    void backgroundFollowsTheCompositor();
};

void PlatformTest::logonNameIsTheEffectiveUser()
{
    QProcess id;
    // The expected name comes from `id -un`, the effective user's name.
    id.start("id", {"-un"});
    QVERIFY(id.waitForFinished());
    QCOMPARE(vLogonName::current(), QString::fromUtf8(id.readAllStandardOutput()).trimmed());
}

void PlatformTest::taskbarProgressReachesTheLauncher()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    LauncherListener listener;
    // With an empty service and path, the signal is accepted from any sender.
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                                  &listener, SLOT(update(QString, QVariantMap))));
    vTaskbarProgress* progress = vTaskbarProgress::instance();
    QVERIFY(progress->isAvailable());

    progress->setState(0, vTaskbarProgress::Normal);
    progress->setValue(0, 250, 1000);
    progress->setValue(0, 250, 1000); // unchanged: not sent again
    progress->setValue(0, 1000, 1000);
    progress->setState(0, vTaskbarProgress::NoProgress);
    // Four signals and not five, because the repeated value sends nothing. 250 out of 1000 arrives
    // as a progress of 0.25.
    QTRY_COMPARE(listener.updates.size(), 4);
    QCOMPARE(listener.updates[0].value("progress-visible").toBool(), true);
    QCOMPARE(listener.updates[1].value("progress").toDouble(), 0.25);
    QCOMPARE(listener.updates[2].value("progress").toDouble(), 1.0);
    QCOMPARE(listener.updates[3].value("progress-visible").toBool(), false);

    // After release, no further updates may arrive; the 300 ms wait gives a late signal time to
    // show.
    progress->release();
    progress->setState(0, vTaskbarProgress::Normal);
    QTest::qWait(300);
    QCOMPARE(listener.updates.size(), 4);
}

void PlatformTest::backgroundFollowsTheCompositor()
{
    // Without a compositor, the background is the palette's highlight colour.
    vSender window{QString()};
    window.applyWindowFlags(window.windowFlags());
    vWindowGlass* glass = vWindowGlass::instance();
    QVERIFY(!glass->isCompositionEnabled());
    const QString opaque = QString("vSender { background: %1; }").arg(window.palette().color(QPalette::Highlight).name());
    QCOMPARE(window.styleSheet(), opaque);

    QSignalSpy changed(glass, &vWindowGlass::changed);
    QProcess compositor;
    compositor.start("xcompmgr", QStringList());
    QVERIFY(compositor.waitForStarted());
    // The compositor must be noticed within 10 seconds of its start. The window then turns
    // translucent, and it turns back once the compositor ends.
    QVERIFY(changed.wait(10000));
    QVERIFY(glass->isCompositionEnabled());
    QTRY_COMPARE(window.styleSheet(), QString("vSender { background: transparent; }"));
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));

    compositor.terminate();
    QVERIFY(compositor.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!glass->isCompositionEnabled(), 10000);
    QTRY_COMPARE(window.styleSheet(), opaque);
}

QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
