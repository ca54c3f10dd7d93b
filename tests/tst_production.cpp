#include "dropArea.h"
#include "vAccount.h"
#include "vAppUnderTest.h"
#include "vExternal.h"
#include "vGallery.h"
#include "vImageView.h"
#include "vLast.h"
#include "vModalAnswerer.h"
#include "vPreview.h"
#include "vProductionStack.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vTrustStore.h"
#include "vXClipboard.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

using namespace vTestData;

namespace {

const char* const accountUrlVariable = "VSENDER_ACCOUNT_URL";

// A picture whose thumbnail is scaled down: 400x300 of stripes.
QByteArray stripedPicture()
{
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 10 + y / 10) % 2 ? 0xff3366 : 0x33ccff);
    }
    return pngOf(image);
}

QJsonObject galleryData(const QString& server, const QString& id)
{
    return QJsonDocument::fromJson(fetch(server + "/gallery.php?i=" + id + "&d=1")).object();
}

// The links of the thumbnails a recent-uploads window shows, once each has its picture.
QStringList shownLinks(vLast* window)
{
    QStringList links;
    for (vImageView* view : window->findChildren<vImageView*>()) {
        if (!view->pixmap(Qt::ReturnByValue).isNull())
            links << view->link();
    }
    return links;
}

QSize previewPicture()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* preview = qobject_cast<vPreview*>(widget);
        if (preview && preview->isVisible()) {
            const QPixmap picture = preview->findChild<QLabel*>("label")->pixmap(Qt::ReturnByValue);
            if (!picture.isNull())
                return picture.size();
        }
    }
    return QSize();
}

} // namespace

// The client against the production stack (nginx, PHP-FPM, SQLite or
// PostgreSQL) over HTTPS, trusting the stack's own CA: uploads by the real
// program, galleries, login, recent uploads and the preview by the real
// classes in the real main window.
class ProductionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void programUploadsAndLinkComesBack_data();
    void programUploadsAndLinkComesBack();
    void loginThenGalleryRecentUploadsAndPreview_data();
    void loginThenGalleryRecentUploadsAndPreview();

private:
    ProductionStack* stack(const QString& engine);
    QString createGallery(const QString& name, const QString& description);
    QString upload(const QString& fileName, const QByteArray& content, const QString& gallery);

    ProductionStack sqlite{"sqlite"};
    ProductionStack postgresql{"postgresql"};
    QTemporaryDir files;
    vSender* window = nullptr;
    ModalAnswerer* dialogs = nullptr;
};

void ProductionTest::initTestCase()
{
    QVERIFY(sqlite.start());
    QVERIFY(postgresql.start());
    // One trust store for the whole process: both stacks' authorities.
    QFile bundle(files.filePath("both-ca.pem"));
    QVERIFY(bundle.open(QIODevice::WriteOnly));
    for (ProductionStack* s : {&sqlite, &postgresql}) {
        QFile ca(s->caFile());
        QVERIFY2(ca.open(QIODevice::ReadOnly), qPrintable(s->caFile()));
        bundle.write(ca.readAll());
    }
    bundle.close();
    qputenv("SSL_CERT_FILE", QFile::encodeName(bundle.fileName()));
    vTrustStore::applyToQt();
    // The window's own account client finds the service beside the image server.
    qunsetenv(accountUrlVariable);
    vSettings::instance()->setValue("serverAddress", sqlite.address());
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    dialogs = new ModalAnswerer(window);
}

void ProductionTest::init()
{
    XClipboard::setText("sentinel");
    QTRY_COMPARE(XClipboard::text(), QString("sentinel"));
    vAccount::instance()->setPasskey(QString());
    vAccount::instance()->setUserName(QString());
    dialogs->shown.clear();
}

void ProductionTest::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<vPreview*>(widget))
            widget->deleteLater();
    }
    qDeleteAll(window->findChildren<vLast*>());
    qDeleteAll(window->findChildren<vGallery*>());
}

void ProductionTest::cleanupTestCase()
{
    delete dialogs;
    delete window;
}

ProductionStack* ProductionTest::stack(const QString& engine)
{
    return engine == "sqlite" ? &sqlite : &postgresql;
}

void ProductionTest::programUploadsAndLinkComesBack_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

// The real program, pointed at the stack through server.txt and trusting
// its CA through SSL_CERT_FILE: the link on the clipboard gives back the
// uploaded bytes.
void ProductionTest::programUploadsAndLinkComesBack()
{
    QFETCH(QString, engine);
    ProductionStack* server = stack(engine);
    const QByteArray content = stripedPicture();
    const QString path = writeFile(files.filePath("my \"holiday\" фото.png"), content);
    AppUnderTest app;
    app.setServerAddress(server->address());
    app.environment().insert("SSL_CERT_FILE", server->caFile());
    app.createLog();

    QVERIFY(app.start({path}));
    QTRY_VERIFY_WITH_TIMEOUT(XClipboard::text().startsWith(server->address() + "/"), 30000);
    const QString link = XClipboard::text();
    QCOMPARE(fetch(link), content);
    QVERIFY(app.waitForBalloon("Screenshot was successfully uploaded"));
    QCOMPARE(app.logLines(), QStringList{link});
}

void ProductionTest::loginThenGalleryRecentUploadsAndPreview_data()
{
    programUploadsAndLinkComesBack_data();
}

// A user logs in with the passkey of an account, creates a gallery and
// uploads two pictures into it, then opens the recent uploads and the
// preview of the last one: all of it over HTTPS against the stack.
void ProductionTest::loginThenGalleryRecentUploadsAndPreview()
{
    QFETCH(QString, engine);
    ProductionStack* server = stack(engine);
    const QString account = "alice-" + engine;
    const QString passkey = "a&b=c#d+e%f g/h?i " + engine;
    QVERIFY(server->addAccount(account, passkey));
    vSettings::instance()->setValue("serverAddress", server->address());

    dialogs->typeNext(passkey);
    vExternal::instance(window)->login();
    QTRY_COMPARE_WITH_TIMEOUT(vAccount::instance()->clientId(), account, 20000);
    QVERIFY(vAccount::instance()->isAuthorized());
    QCOMPARE(vAccount::instance()->passkey(), passkey);
    QCOMPARE(dialogs->shown, QStringList{"Input Passkey: Enter your passkey [password] typed"});

    const QString galleryId = createGallery("Отпуск & <b>", "two pictures");
    QCOMPARE(galleryId.size(), 32);
    const QStringList names{upload("first.png", samplePicture(), galleryId),
                            upload("second.png", stripedPicture(), galleryId)};
    const QJsonObject gallery = galleryData(server->address(), galleryId);
    QCOMPARE(gallery.value("name").toString(), QString("Отпуск & <b>"));
    QCOMPARE(gallery.value("images").toArray(), QJsonArray::fromStringList(names));
    QCOMPARE(fetch(server->address() + "/" + names[0]), samplePicture());

    window->showLast();
    QTRY_VERIFY(!window->findChildren<vLast*>().isEmpty());
    vLast* last = window->findChildren<vLast*>().last();
    QTRY_COMPARE_WITH_TIMEOUT(shownLinks(last),
                              (QStringList{server->address() + "/" + names[1], server->address() + "/" + names[0]}),
                              20000);

    // The preview of the last upload, the 400x300 picture: its thumbnail fits 200x150.
    new vPreview(window->getLastReply(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(previewPicture(), QSize(200, 150), 20000);
}

// Creates a gallery through the dialog, as a user would; its id, or an empty text.
QString ProductionTest::createGallery(const QString& name, const QString& description)
{
    auto* dialog = new vGallery(window);
    QSignalSpy selected(dialog, &vGallery::selected);
    QTest::mouseClick(dialog->findChild<QPushButton*>("createNew"), Qt::LeftButton);
    dialog->findChild<QLineEdit*>("nameEdit")->setText(name);
    dialog->findChild<QTextEdit*>("descEdit")->setPlainText(description);
    QTest::mouseClick(dialog->findChild<QPushButton*>("createButton"), Qt::LeftButton);
    if (!selected.wait(20000) && selected.isEmpty())
        return QString();
    return selected.first().first().toString();
}

// Uploads a file into a gallery through the main window; the stored name.
QString ProductionTest::upload(const QString& fileName, const QByteArray& content, const QString& gallery)
{
    window->changed(writeFile(files.filePath(fileName), content), gallery);
    if (!QTest::qWaitFor([this] { return !window->getDropArea()->isBusy(); }, 20000))
        return "still busy";
    return window->getLastReply();
}

QTEST_MAIN(ProductionTest)
#include "tst_production.moc"
