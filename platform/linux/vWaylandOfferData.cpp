/*
 * Reads another program's clipboard offer lazily: each listed type is fetched through the callback
 * at most once and then cached, and after detach any unread type yields empty data.
 */
#include "vWaylandOfferData.h"

vWaylandOfferData::vWaylandOfferData(const QStringList& types, const Fetch& fetch)
    : types(types)
    , fetch(fetch)
{
}

void vWaylandOfferData::detach()
{
    fetch = nullptr;
}

QStringList vWaylandOfferData::formats() const
{
    return types;
}

bool vWaylandOfferData::hasFormat(const QString& type) const
{
    return types.contains(type);
}

QVariant vWaylandOfferData::retrieveData(const QString& type, QVariant::Type) const
{
    if (!types.contains(type))
        return QVariant();
    if (!read.contains(type))
        read.insert(type, fetch ? fetch(type) : QByteArray());
    return read.value(type);
}
