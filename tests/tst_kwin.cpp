#include "vAppUnderTest.h"
#include "vKWinSession.h"

#include <QTest>

// The real program in a KDE Plasma Wayland session: kwin_wayland and the
// desktop portal with KDE's back end, as Debian ships them.
class KWinTest : public QObject
{
    Q_OBJECT

private slots:
    void hotKeysThePortalDoesNotBindAreReported();
};

// KDE's portal answers the binding of an unsandboxed program's shortcuts
// with success and none of them bound. The user hears which commands to
// bind in the desktop's own settings.
void KWinTest::hotKeysThePortalDoesNotBindAreReported()
{
    if (!KWinSession::missing().isEmpty())
        QSKIP(qPrintable(KWinSession::missing()));
    KWinSession session;
    QVERIFY(session.start());
    AppUnderTest app;
    app.enterSession(session.environment());
    QVERIFY(app.start());
    QVERIFY2(app.waitForBalloonStartingWith("Information | This desktop hands out no global hotkeys to programs "
                                            "(it bound 0 of the 11 shortcuts asked for)",
                                            30000),
             qPrintable(app.balloons().join('\n') + '\n' + app.standardError()));
    QVERIFY(app.balloons().last().contains("\"vsender --upload-screen\""));
    QCOMPARE(app.balloons().filter("global hotkeys").size(), 1);
    QCOMPARE(app.process().state(), QProcess::Running);
}

QTEST_MAIN(KWinTest)
#include "tst_kwin.moc"
