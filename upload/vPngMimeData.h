#pragma once

#include <QImage>
#include <QMimeData>

// A picture for the clipboard that other programs receive as a PNG file made
// by vPngEncoder, encoded only when one of them asks for it.
class vPngMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit vPngMimeData(const QImage& picture);

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type type) const override;
};
