#pragma once

#include "vFile.h"
#include "vUploadDestination.h"

// Saves the picture or file to a time-stamped file in the chosen folder; the
// file's path takes the place of the link.
class vSaveToFileDestination : public vUploadDestination
{
    Q_OBJECT

public:
    using vUploadDestination::vUploadDestination;

    void send(const vUploadItem& item) override;

private:
    vFile saver;
};
