/*
 * Relays each posted message through the single shared instance's posted signal.
 */
#include "vNotices.h"

vNotices* vNotices::instance()
{
    static vNotices* const notices = new vNotices;
    return notices;
}

void vNotices::post(const QString& message, int kind)
{
    emit instance()->posted(message, kind);
}
