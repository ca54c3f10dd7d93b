/*
 * Captures balloon log messages in this process. The constructor clears the shared list, enables
 * the vsender.balloon category and installs a handler that keeps those messages and passes every
 * other message to the handler it replaced. The destructor restores that handler and disables the
 * category. The list and previous handler are file-wide, hence one recorder at a time.
 */
#include "vBalloonRecorder.h"

#include <QLoggingCategory>

namespace {

QStringList recorded;
QtMessageHandler previousHandler = nullptr;

void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "vsender.balloon") == 0) {
        // Escaped "\n" pairs turn back into line breaks.
        recorded.append(QString(message).replace("\\n", "\n"));
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

BalloonRecorder::BalloonRecorder()
{
    recorded.clear();
    QLoggingCategory::setFilterRules("vsender.balloon.debug=true");
    previousHandler = qInstallMessageHandler(record);
}

BalloonRecorder::~BalloonRecorder()
{
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules("vsender.balloon.debug=false");
}

QStringList BalloonRecorder::balloons() const
{
    return recorded;
}

QString BalloonRecorder::last() const
{
    return recorded.isEmpty() ? QString() : recorded.last();
}

void BalloonRecorder::clear()
{
    recorded.clear();
}
