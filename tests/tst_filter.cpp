/*
 * Tests the image filters and the filter window of the real program in-process: the monochrome
 * filter on many pixel formats, the preview list, the keys that hand the result on, resizing, and
 * a cancelled screen choice. One main window, built once and pointed at a recording server, is the
 * parent of each filter window, and uploads go through it. Each test begins with a striped PNG put
 * on the X clipboard by another owner, opens a filter window, and drives it with real mouse clicks
 * and key presses sent through xdo. cleanup closes any window left open and waits until it is gone
 * and the drop area is idle, so no upload spills into the next test.
 */
#include "dropArea.h"
#include "vFilter.h"
#include "vFilterAbstract.h"
#include "vModalAnswer.h"
#include "vRawHttpServer.h"
#include "vSender.h"
#include "vSettings.h"
#include "vTestData.h"
#include "vXClipboard.h"
#include "vXdo.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QTest>

using namespace vTestData;

namespace {

// Makes vertical bands 10 pixels wide, green where x / 10 is even and red where it is odd, so any
// colour filter visibly changes the picture.
QImage stripes(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x / 10) % 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    }
    return image;
}

// True only when every pixel has equal red, green and blue; an empty image counts as grey.
bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                return false;
        }
    }
    return true;
}

QImage monochrome(const QImage& image)
{
    // Registry entry 1 is the filter that listPreviewsEveryFilter checks is named Monochrome.
    return vFilter::registry().at(1)->apply(QPixmap::fromImage(image)).toImage();
}

} // namespace

// The filters, and the filter window driven by real clicks and keys,
// uploading through a real main window to a recording server.
class FilterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void monochromeGrey_data();
    void monochromeGrey();
    void listPreviewsEveryFilter();
    void keysHandTheResultOn_data();
    void keysHandTheResultOn();
    void resizeRescalesThePreviewOnly();
    void cancelledScreenChoiceClosesTheWindow();

private:
    bool open();
    bool choose(int row);

    RawHttpServer server;
    // Main window shared by all tests and deleted in cleanupTestCase.
    vSender* window = nullptr;
    // Guarded pointer, so tests can wait for a closed filter window to be deleted.
    QPointer<vFilter> filter;
    // The 300 by 200 picture that init puts on the clipboard.
    const QImage picture = stripes(QSize(300, 200));
};

void FilterTest::initTestCase()
{
    QVERIFY(server.listen());
    vSettings::instance()->setValue("serverAddress", server.address());
    window = new vSender(QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void FilterTest::init()
{
    XClipboard::setData("image/png", pngOf(picture));
    // Waits until Qt sees the clipboard owned by another program and holding an image, which the
    // filter window then reads.
    QTRY_VERIFY(!QGuiApplication::clipboard()->ownsClipboard() && QGuiApplication::clipboard()->mimeData()->hasImage());
}

void FilterTest::cleanup()
{
    // Resets the screen source that cancelledScreenChoiceClosesTheWindow changes.
    vSettings::instance()->setValue("screen_src", 0);
    if (filter)
        filter->close();
    QTRY_VERIFY(filter.isNull());
    // Waits for any upload started by the test to finish before the next test begins.
    QTRY_VERIFY(!window->getDropArea()->isBusy());
}

void FilterTest::cleanupTestCase()
{
    delete window;
}

bool FilterTest::open()
{
    filter = new vFilter(window);
    // Focus is moved through xdo so that the keys sent later reach the filter window.
    return filter && QTest::qWaitForWindowExposed(filter) && Xdo::focus(filter);
}

// Clicks the list entry, as a user chooses a filter.
bool FilterTest::choose(int row)
{
    auto* list = filter->findChild<QListWidget*>("filterList");
    // Item rectangles are in viewport coordinates; mapping the centre to global coordinates gives
    // the point where xdo moves the pointer.
    const QPoint centre = list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
    // Sends a real pointer move and a left click, then waits until that row is current.
    return Xdo::run({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"})
           && QTest::qWaitFor([list, row] { return list->currentRow() == row; });
}

void FilterTest::monochromeGrey_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("grey");
    // The expected greys match integer weights of 11, 16 and 5 out of 32: 255 * 11 / 32 floors to
    // 87, 255 * 16 / 32 to 127 and 255 * 5 / 32 to 39, and the weights add up to 32, so white
    // stays 255.
    QTest::newRow("red") << QImage::Format_RGB32 << QColor(255, 0, 0) << 87;
    QTest::newRow("green") << QImage::Format_RGB32 << QColor(0, 255, 0) << 127;
    QTest::newRow("blue") << QImage::Format_RGB32 << QColor(0, 0, 255) << 39;
    QTest::newRow("white") << QImage::Format_RGB32 << QColor(255, 255, 255) << 255;
    QTest::newRow("black") << QImage::Format_RGB32 << QColor(0, 0, 0) << 0;
    // Premultiplied, red is 128: (128 * 11) / 32.
    QTest::newRow("half-transparent red") << QImage::Format_ARGB32 << QColor(255, 0, 0, 128) << 44;
    // Fully transparent premultiplies to black, hence grey 0 whatever the colour.
    QTest::newRow("transparent") << QImage::Format_ARGB32 << QColor(200, 100, 50, 0) << 0;
    // Indexed, 16-bit-per-channel and 16-bit grey images must give the same grey as their RGB32
    // counterparts.
    QTest::newRow("indexed red") << QImage::Format_Indexed8 << QColor(255, 0, 0) << 87;
    QTest::newRow("16 bits a channel, green") << QImage::Format_RGBA64 << QColor(0, 255, 0) << 127;
    QTest::newRow("16-bit grey scale") << QImage::Format_Grayscale16 << QColor(90, 90, 90) << 90;
}

void FilterTest::monochromeGrey()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, colour);
    QFETCH(int, grey);
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(colour);
    // The image is filled in ARGB32 and then converted, and the next check makes sure the
    // conversion really produced the requested format.
    image = image.convertToFormat(format);
    QCOMPARE(image.format(), format);

    const QImage result = monochrome(image);
    QCOMPARE(result.size(), image.size());
    for (int y = 0; y < result.height(); ++y) {
        for (int x = 0; x < result.width(); ++x)
            QCOMPARE(result.pixel(x, y), qRgb(grey, grey, grey));
    }
}

void FilterTest::listPreviewsEveryFilter()
{
    QVERIFY(open());
    auto* list = filter->findChild<QListWidget*>("filterList");
    // One row per registered filter, with Original first and Monochrome second.
    QCOMPARE(list->count(), 2);
    QCOMPARE(vFilter::registry().at(0)->name(), QString("Original"));
    QCOMPARE(vFilter::registry().at(1)->name(), QString("Monochrome"));
    QVERIFY(list->selectedItems().isEmpty());
    for (int row = 0; row < 2; ++row) {
        // Entries show only their preview, with no text.
        QVERIFY(list->item(row)->text().isEmpty());
        const QImage preview = list->item(row)->icon().pixmap(QSize(200, 200)).toImage();
        // The 300 by 200 picture, fitted into 200 by 200 with its aspect kept, becomes 200 by 133.
        QCOMPARE(preview.size(), QSize(200, 133));
        // Only the Monochrome row's preview is grey.
        QCOMPARE(isGrey(preview), row == 1);
    }
}

void FilterTest::keysHandTheResultOn_data()
{
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("uploadType");
    QTest::addColumn<bool>("autoConvert");
    QTest::addColumn<bool>("grey");

    // B uploads a JPEG even with no filter chosen; since JPEG is lossy, it is only checked for
    // size and for not being grey.
    QTest::newRow("B right away: the unfiltered picture as JPEG") << QList<int>() << "b" << QByteArray("image/jpeg")
                                                                  << false << false;
    QTest::newRow("Monochrome, N: grey PNG") << QList<int>{1} << "n" << QByteArray("image/png") << false << true;
    // A uploads a PNG with the auto-convert field set in the image part.
    QTest::newRow("Monochrome, A: grey PNG to convert") << QList<int>{1} << "a" << QByteArray("image/png") << true
                                                        << true;
    QTest::newRow("Monochrome, back to Original, N") << QList<int>{1, 0} << "n" << QByteArray("image/png") << false
                                                     << false;
    // C and Escape upload nothing; C leaves the grey result on the clipboard, and Escape leaves
    // the original.
    QTest::newRow("Monochrome, C: copied") << QList<int>{1} << "c" << QByteArray() << false << true;
    QTest::newRow("Escape: nothing") << QList<int>{1} << "Escape" << QByteArray() << false << false;
}

void FilterTest::keysHandTheResultOn()
{
    QFETCH(QList<int>, choices);
    QFETCH(QString, key);
    QFETCH(QByteArray, uploadType);
    QFETCH(bool, autoConvert);
    QFETCH(bool, grey);
    QVERIFY(open());
    for (int row : choices)
        QVERIFY(choose(row));
    // Counted before the key, since the server keeps the requests from earlier tests.
    const int before = server.requests().size();
    const QImage expected = grey ? monochrome(picture) : picture;

    QVERIFY(Xdo::key(key));
    // Every key in these rows closes the filter window, which must then be deleted.
    QTRY_VERIFY(filter.isNull());

    if (!uploadType.isEmpty()) {
        QVERIFY(server.waitForRequests(before + 1));
        const ImagePart part = imagePartOf(server.requests().last().body);
        QCOMPARE(part.contentType, uploadType);
        QCOMPARE(part.autoConvert, autoConvert);
        const QImage sent = QImage::fromData(part.data).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(sent.size(), picture.size());
        // Only PNG is lossless, so only PNG is compared pixel by pixel.
        if (uploadType == "image/png")
            QCOMPARE(sent, expected);
        else
            QVERIFY(!isGrey(sent));
    }
    // A pause so that a second, unwanted upload would have time to arrive.
    QTest::qWait(300);
    QCOMPARE(server.requests().size(), before + (uploadType.isEmpty() ? 0 : 1));
    const QImage onClipboard = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onClipboard, key == "Escape" ? picture : expected);
}

void FilterTest::resizeRescalesThePreviewOnly()
{
    QVERIFY(open());
    QVERIFY(choose(1));
    auto* label = filter->findChild<QLabel*>("image");
    for (const QSize& size : {QSize(900, 700), QSize(500, 300), QSize(700, 650)}) {
        filter->resize(size);
        QTRY_COMPARE(filter->size(), size);
        // The label's pixmap follows the label's size and keeps the picture's aspect.
        QTRY_COMPARE(label->pixmap(Qt::ReturnByValue).size(), picture.size().scaled(label->size(), Qt::KeepAspectRatio));
    }
    const int before = server.requests().size();
    QVERIFY(Xdo::key("n"));
    QVERIFY(server.waitForRequests(before + 1));
    const QImage sent = QImage::fromData(imagePartOf(server.requests().last().body).data);
    // After all the resizing, the upload is still the full-size monochrome picture.
    QCOMPARE(sent.convertToFormat(QImage::Format_RGB32), monochrome(picture));
}

void FilterTest::cancelledScreenChoiceClosesTheWindow()
{
    // Text on the clipboard means there is no picture to take from it.
    XClipboard::setText("no picture");
    QTRY_VERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    // Screen source 2 makes the filter window ask for a screen in a modal dialog.
    vSettings::instance()->setValue("screen_src", 2);
    // Set up before the window is made, so the chooser is answered with Escape as soon as it
    // opens.
    answerNextModal<QDialog>([](QDialog* chooser) {
        Xdo::focus(chooser);
        Xdo::key("Escape");
    });
    filter = new vFilter(window);
    // After the choice is cancelled, the window is never shown and is then deleted.
    QVERIFY(!filter->isVisible());
    QTRY_VERIFY(filter.isNull());
}

QTEST_MAIN(FilterTest)
#include "tst_filter.moc"
