/*
 * The identity filter: named Original, it returns the source unchanged.
 */
#include "vFilterAbstract.h"

QString vFilterAbstract::name() const
{
    return tr("Original");
}

QPixmap vFilterAbstract::apply(const QPixmap& source) const
{
    return source;
}
