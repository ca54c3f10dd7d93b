/*
 * Drives the built program end to end through a custom uploader. A JSON uploader description that
 * points at a local HTTP server is written to disk and imported by a start that exits at once. The
 * program is then run and triggered by X key presses, its tray menu or a real drag and drop. Each
 * test checks what the server received, the X clipboard, the balloons and the log. `host` lives
 * for the whole test case, so its request list keeps growing: tests count new requests against a
 * size taken before they act.
 */
#include "vAppUnderTest.h"
#include "vRawHttpServer.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

using namespace vTestData;

namespace {

// The token goes into both a header and a form argument, and secretsStayOutOfEveryOutput searches
// every output for exactly these bytes.
const QByteArray secret = "s3cret-t0ken-4711";

QByteArray uploaderFor(const QString& address)
{
    // The {json:...} fields name keys of the host's JSON reply (url, del, error), matching the
    // replies set in init and in the data rows. %1 becomes the host's address, and %2 fills in the
    // token in both places it appears.
    return QString("{ \"Version\": \"14.1.0\", \"Name\": \"Stand-in\", \"RequestURL\": \"http://%1/up\","
                   " \"Body\": \"MultipartFormData\", \"FileFormName\": \"file\","
                   " \"Headers\": { \"Authorization\": \"Bearer %2\" }, \"Arguments\": { \"key\": \"%2\" },"
                   " \"URL\": \"{json:url}\", \"DeletionURL\": \"{json:del}\", \"ErrorMessage\": \"{json:error}\" }")
        .arg(address, QString::fromLatin1(secret))
        .toUtf8();
}

QString parentOf(const QString& window)
{
    // Empty when xwininfo prints no such line, which dockedIcon treats the same as a window of the
    // root.
    return QRegularExpression("Parent window id: (0x[0-9a-f]+)")
        .match(outputOf("xwininfo", {"-id", window, "-tree"}))
        .captured(1);
}

// The program's icon, once a tray has taken it in: its one shown window
// that is not a top-level window.
QString dockedIcon(const QProcess& program)
{
    // A shown window whose parent is the root is skipped; the first one with any other parent is
    // taken as docked.
    const QString root = QRegularExpression("Window id: (0x[0-9a-f]+)").match(outputOf("xwininfo", {"-root"})).captured(1);
    const QString ids = outputOf("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program.processId())});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        // xdotool prints ids in decimal, and xwininfo and xdotool's --window take this hex form;
        // for example, 41943047 becomes 0x2800007.
        const QString window = "0x" + QString::number(id.toULongLong(), 16);
        const QString parent = parentOf(window);
        if (!parent.isEmpty() && parent != root)
            return window;
    }
    // Empty until a tray has taken the icon in, so the caller polls.
    return QString();
}

// Another program's window that drags files, as a file manager does.
class FileSource : public QWidget
{
public:
    explicit FileSource(const QStringList& paths)
        : paths(paths)
    {
        // The 120-pixel square from 20,20 covers the screen point 80,80 where the xdotool press in
        // severalFilesDroppedGiveOneLinkPerLine starts the drag.
        setGeometry(20, 20, 120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // The drag starts on the press itself, so one xdotool mousedown is enough; the QDrag takes
        // the mime data over.
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // exec runs its own event loop until the drop or a cancel. Its result is ignored, since
        // the test checks the uploads instead.
        drag->exec(Qt::CopyAction);
    }

private:
    QStringList paths;
};

} // namespace

// The real program with a custom uploader imported from the command line,
// against a stand-in host on loopback and the real X clipboard.
class UploaderAppTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void importedUploaderTakesTheScreenshotKey();
    void chosenInTheTrayMenu();
    void severalFilesDroppedGiveOneLinkPerLine();
    void secretsStayOutOfEveryOutput_data();
    void secretsStayOutOfEveryOutput();

private:
    // Imports the stand-in host's uploader into app's configuration, by a
    // start of the program that ends at once.
    bool import(AppUnderTest& app);

    RawHttpServer host;
};

void UploaderAppTest::initTestCase()
{
    QVERIFY(host.listen());
}

void UploaderAppTest::init()
{
    // Reset before each test because the rows of secretsStayOutOfEveryOutput set other replies.
    // Here url and del feed {json:url} and {json:del}.
    host.setReply(200, "{\"url\":\"https://files.example/x7\",\"del\":\"https://files.example/d/k9\"}");
    // With a known text on the clipboard first, a link left by an earlier test cannot pass a
    // clipboard check. The QTRY waits because taking the X selection is not immediate.
    XClipboard::setText("sentinel");
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));
}

bool UploaderAppTest::import(AppUnderTest& app)
{
    const QString file = writeFile(app.dir() + "/stand-in.sxcu", uploaderFor(host.address()));
    // The import counts only if the program both starts and exits.
    if (!app.start({"--import-uploader", file}) || !app.waitForExit())
        return false;
    // The whole standard output must match, trailing newline included, so any other line printed
    // there makes the import fail.
    return app.process().readAllStandardOutput() == "Uploads now go to the uploader \"Stand-in\".\n";
}

// Chosen by another start while the program runs, the uploader takes the
// next Alt+A; choosing the image server again sends there.
void UploaderAppTest::importedUploaderTakesTheScreenshotKey()
{
    // A second server acts as the program's image server, so the test can tell which destination
    // received each grab.
    RawHttpServer imageServer;
    QVERIFY(imageServer.listen());
    imageServer.setReply(200, "stored.png");
    AppUnderTest app;
    app.setServerAddress(imageServer.address());
    app.createLog();
    QVERIFY(import(app));
    AppUnderTest chooser;
    // The chooser shares app's configuration directory, so the choice it writes is the one app
    // reads.
    chooser.environment().insert("XDG_CONFIG_HOME", app.configDir());
    // The import has just chosen the uploader; this resets the choice to the image server before
    // app starts, so the later switch can be seen.
    QVERIFY(chooser.start({"--destination", "server"}) && chooser.waitForExit());

    QVERIFY(app.start());
    QVERIFY(app.waitForWindow());
    // This choice arrives while app runs, and the balloon shows that the running instance took it
    // over.
    QVERIFY(chooser.start({"--destination", "stand-in"}) && chooser.waitForExit());
    QVERIFY2(app.waitForBalloonStartingWith("Information | Uploads now go to the uploader \"Stand-in\"."),
             qPrintable(app.balloons().join('\n')));

    QVERIFY(Xdo::key("alt+a"));
    QVERIFY(host.waitForRequests(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(XClipboard::text(), QString("https://files.example/x7"), 30000);
    QVERIFY(app.waitForBalloon("Screenshot was successfully uploaded"));
    QCOMPARE(app.logLines(), QStringList{"https://files.example/x7"});
    QVERIFY(imageServer.requests().isEmpty());
    QCOMPARE(host.requests().first().header("Authorization"), "Bearer " + secret);

    QVERIFY(chooser.start({"--destination", "server"}) && chooser.waitForExit());
    QVERIFY(app.waitForBalloonStartingWith("Information | Uploads now go to the image server."));
    QVERIFY(Xdo::key("alt+a"));
    QVERIFY(imageServer.waitForRequests(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(XClipboard::text(), "http://" + imageServer.address() + "/stored.png", 30000);
    QCOMPARE(host.requests().size(), 1);
    app.stop();
}

// On a real XEmbed tray: the icon's menu, "Upload to", the uploader; after
// the upload, "Copy deletion link".
void UploaderAppTest::chosenInTheTrayMenu()
{
    QProcess tray;
    // trayer supplies an XEmbed tray, 64 by 32 pixels, at the top right.
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64",
                          "--heighttype", "pixel", "--height", "32"});
    QVERIFY(tray.waitForStarted(10000));
    AppUnderTest app;
    app.createLog();
    QVERIFY(import(app));
    AppUnderTest chooser;
    chooser.environment().insert("XDG_CONFIG_HOME", app.configDir());
    QVERIFY(chooser.start({"--destination", "server"}) && chooser.waitForExit());
    const QString choice = app.configDir() + "/vsender/destination";
    // The choice is a one-line file holding the destination's name.
    QCOMPARE(readFile(choice), QByteArray("server\n"));

    QVERIFY(app.start());
    QVERIFY(app.waitForWindow());
    QString icon;
    // The lambda stores each attempt in icon, so the docked window's id is kept once found, within
    // 20 seconds.
    QVERIFY2(QTest::qWaitFor([&] { return !(icon = dockedIcon(app.process())).isEmpty(); }, 20000),
             "the icon is not in the tray");
    // A right click inside the icon window opens its menu.
    QVERIFY(Xdo::run({"mousemove", "--window", icon, "4", "4", "click", "3"}));
    // Send as JPG, Send as PNG, Upload to; in it, Image server, Stand-in.
    for (const char* key : {"Down", "Down", "Down", "Right", "Down", "Return"}) {
        // The pause gives the menu and its submenu time to open before the next key.
        QTest::qWait(300);
        QVERIFY(Xdo::key(key));
    }
    // Choosing in the menu writes the uploader's Name to the file.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(choice), QByteArray("Stand-in\n"), 10000);

    const int before = host.requests().size();
    QVERIFY(Xdo::key("alt+a"));
    QVERIFY(host.waitForRequests(before + 1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(XClipboard::text(), QString("https://files.example/x7"), 30000);
    QVERIFY(Xdo::run({"mousemove", "--window", icon, "4", "4", "click", "3"}));
    // Send as JPG, Send as PNG, Upload to, Copy deletion link.
    for (const char* key : {"Down", "Down", "Down", "Down", "Return"}) {
        QTest::qWait(300);
        QVERIFY(Xdo::key(key));
    }
    // The deletion link comes from the reply's del key through {json:del}.
    QTRY_COMPARE_WITH_TIMEOUT(XClipboard::text(), QString("https://files.example/d/k9"), 10000);
    app.stop();
    stopProcess(tray);
}

// Files dragged from another program onto the window, with a real drag and
// drop through the X server.
void UploaderAppTest::severalFilesDroppedGiveOneLinkPerLine()
{
    AppUnderTest app;
    app.createLog();
    // Each file's link carries its name.
    const QString file =
        writeFile(app.dir() + "/stand-in.sxcu",
                  uploaderFor(host.address()).replace("{json:url}", "https://files.example/{filename}"));
    QVERIFY(app.start({"--import-uploader", file}) && app.waitForExit());
    QStringList paths;
    for (const QString& name : {"one.png", "two.png", "three.png"})
        paths << writeFile(app.dir() + "/" + name, samplePicture());
    QVERIFY(app.start());
    QVERIFY(app.waitForWindow());
    FileSource source(paths);
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    const int before = host.requests().size();

    QProcess pointer;
    // The xdotool chain presses inside FileSource and moves so Qt starts the drag. It then finds
    // the program's window titled exactly vSender by process id, where %1 is the first window
    // found. It moves twice inside that window so the target sees the drag enter and move, and
    // then releases; the sleeps let each step be handled.
    pointer.start("xdotool", {"mousemove", "80", "80", "mousedown", "1", "sleep", "0.3", "mousemove", "100", "100",
                              "sleep", "0.3", "search", "--onlyvisible", "--pid",
                              QString::number(app.process().processId()), "--name", "^vSender$", "mousemove",
                              "--window", "%1", "40", "40", "sleep", "0.3", "mousemove", "--window", "%1", "45", "45",
                              "sleep", "0.5", "mouseup", "1"});
    QVERIFY(pointer.waitForStarted());
    // Waits for the xdotool chain to finish, at most 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(pointer.state() == QProcess::NotRunning, 20000);
    // One request per dropped file, three in all.
    QVERIFY(host.waitForRequests(before + 3, 30000));
    // The links must come in the order of paths, one per line, with no trailing newline.
    const QString links = "https://files.example/one.png\nhttps://files.example/two.png\n"
                          "https://files.example/three.png";
    QTRY_COMPARE_WITH_TIMEOUT(XClipboard::text(), links, 30000);
    QCOMPARE(app.logLines(), links.split('\n'));
    app.stop();
}

void UploaderAppTest::secretsStayOutOfEveryOutput_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("balloon");
    // Each balloon is matched by its start, so the link or the rest of the message after it is not
    // compared.
    QTest::newRow("success") << 200 << QByteArray("{\"url\":\"https://files.example/x7\"}")
                             << "Screenshot was successfully uploaded | ";
    // A host that echoes the token in its error, or in a body without a
    // link: the whole header value is masked, and the token alone too.
    QTest::newRow("echoed in the error") << 401 << QByteArray("{\"error\":\"bad token Bearer " + secret + "\"}")
                                         << "Error | E:bad token ***";
    QTest::newRow("echoed without a link") << 200 << QByteArray("{\"echo\":\"" + secret + "\"}")
                                           << "Error | E:The answer holds no link: {\"echo\":\"***\"}";
}

void UploaderAppTest::secretsStayOutOfEveryOutput()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, balloon);
    host.setReply(status, answer);
    AppUnderTest app;
    app.createLog();
    QVERIFY(import(app));
    // Set after the import, so only the upload run prints every logging category.
    app.environment().insert("QT_LOGGING_RULES", "*=true");
    const int before = host.requests().size();

    // A file path given on the command line is uploaded at start.
    QVERIFY(app.start({writeFile(app.dir() + "/picture.png", samplePicture())}));
    QVERIFY(host.waitForRequests(before + 1, 30000));
    QVERIFY2(app.waitForBalloonStartingWith(balloon, 30000), qPrintable(app.balloons().join('\n')));
    app.stop();
    // The token must really have been sent, as the form argument in the body, or its absence from
    // the output would prove nothing.
    QVERIFY(host.requests().last().body.contains(secret));
    const QByteArray output = app.standardError() + app.process().readAllStandardOutput();
    // Every category was on: there was plenty to look through.
    QVERIFY(output.contains("qt."));
    // On failure, the message shows the 400 bytes around where the token was found.
    QVERIFY2(!output.contains(secret), output.mid(output.indexOf(secret) - 200, 400).constData());
    // The file last.txt in app's directory must not hold the token either.
    QVERIFY(!readFile(app.dir() + "/last.txt").contains(secret));
}

QTEST_MAIN(UploaderAppTest)
#include "tst_uploaderapp.moc"
