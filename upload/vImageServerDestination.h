#pragma once

#include "vUploadDestination.h"

#include <QString>

class vCurlPost;

// The image server of server.txt: a multipart POST to its upload.php, whose
// answer is the stored image's name.
class vImageServerDestination : public vUploadDestination
{
    Q_OBJECT

public:
    // A gallery upload carries the account's passkey and the gallery id,
    // any other upload the author's name.
    vImageServerDestination(const QString& gallery, bool autoConvert, QObject* parent = nullptr);

    void send(const vUploadItem& item) override;

private:
    void answered(vCurlPost* post);

    QString gallery;
    bool autoConvert;
};
