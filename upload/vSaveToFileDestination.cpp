/*
 * Saves an item through the file saver and maps the text it returns to an outcome: "E:IGNORE"
 * cancels, any other "E:" text or an empty one fails, and anything else is the saved path.
 */
#include "vSaveToFileDestination.h"

#include "vUploadItem.h"

#include <QFile>

void vSaveToFileDestination::send(const vUploadItem& item)
{
    const QString result = item.file() ? saver.save(*item.file(), item.format()) : saver.save(item.data(), item.format());
    vUploadOutcome outcome;
    if (result == "E:IGNORE") {
        outcome.cancelled = true;
    } else if (result.startsWith("E:") || result.isEmpty()) {
        outcome = vUploadOutcome::failure(result);
    } else {
        outcome.link = result;
        outcome.reply = result;
        outcome.saved = true;
    }
    finish(outcome);
}
