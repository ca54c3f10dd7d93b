#pragma once

#include "vCustomUploader.h"
#include "vUploadDestination.h"

class vCustomRequest;
class vUploaderQuestions;

// A custom uploader the user imported: its own request, and the link read
// out of its answer.
class vCustomDestination : public vUploadDestination
{
    Q_OBJECT

public:
    // questions may be null: every question then takes its default.
    vCustomDestination(const vCustomUploader& uploader, vUploaderQuestions* questions, QObject* parent = nullptr);

    void send(const vUploadItem& item) override;

private:
    void answered(vCustomRequest* request);

    vCustomUploader uploader;
    vUploaderQuestions* questions;
};
