#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

// A filter of the filter window; this base class is the filter that leaves
// the picture as it is. New filters derive from it and join the registry.
class vFilterAbstract : public QObject
{
    Q_OBJECT

public:
    virtual QString name() const;
    virtual QPixmap apply(const QPixmap& source) const;
};
