#include "vXClipboard.h"

#include <QProcess>
#include <QTest>

namespace {

QByteArray runXclip(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess xclip;
    xclip.start("xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (!xclip.waitForStarted(5000))
        return QByteArray();
    if (!input.isNull()) {
        xclip.write(input);
        xclip.closeWriteChannel();
    }
    // Wait with the event loop running: when this process owns the
    // clipboard, xclip is waiting for this process to answer.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
        return QByteArray();
    return xclip.readAllStandardOutput();
}

} // namespace

QStringList XClipboard::targets()
{
    return QString::fromUtf8(runXclip({"-o", "-t", "TARGETS"})).split('\n', Qt::SkipEmptyParts);
}

QByteArray XClipboard::data(const QString& target)
{
    return runXclip({"-o", "-t", target});
}

QString XClipboard::text()
{
    return QString::fromUtf8(data("UTF8_STRING"));
}

void XClipboard::setData(const QString& target, const QByteArray& bytes)
{
    // xclip forks into the background and serves the selection until another
    // client takes it over.
    runXclip({"-i", "-t", target}, bytes);
}

void XClipboard::setText(const QString& text)
{
    setData("UTF8_STRING", text.toUtf8());
}
