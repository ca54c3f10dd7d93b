#pragma once

#include "vUploadOutcome.h"

#include <QObject>

class vUploadItem;

// Where one picture or file goes: the image server, a custom uploader, or a
// local folder. A destination takes one item; done() tells what came of it,
// possibly before send() returns.
class vUploadDestination : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void send(const vUploadItem& item) = 0;

signals:
    // The request went out; progress() follows while it is sent.
    void transferStarted();
    void progress(qint64 sent, qint64 total);
    void done(const vUploadOutcome& outcome);

protected:
    void finish(const vUploadOutcome& outcome)
    {
        over = true;
        emit done(outcome);
    }
    // A request that failed as it started has nothing more to announce.
    void announceTransfer()
    {
        if (!over)
            emit transferStarted();
    }

private:
    bool over = false;
};
