#pragma once

#include <QHash>
#include <QMimeData>
#include <QStringList>

#include <functional>

// What another program offers on the clipboard, read from it only when a
// type is asked for, and then once.
class vWaylandOfferData : public QMimeData
{
    Q_OBJECT

public:
    using Fetch = std::function<QByteArray(const QString& type)>;

    vWaylandOfferData(const QStringList& types, const Fetch& fetch);

    // The offer is gone: nothing more can be read.
    void detach();

    QStringList formats() const override;
    bool hasFormat(const QString& type) const override;

protected:
    QVariant retrieveData(const QString& type, QVariant::Type) const override;

private:
    QStringList types;
    Fetch fetch;
    mutable QHash<QString, QByteArray> read;
};
