/*
 * Turns each item into a vCustomRequest, owned by this destination, and forwards the request's
 * progress. When the request finishes, its Outcome is mapped onto a vUploadOutcome and reported
 * through finish().
 */
#include "vCustomDestination.h"

#include "vCustomRequest.h"

vCustomDestination::vCustomDestination(const vCustomUploader& uploader, vUploaderQuestions* questions,
                                       QObject* parent)
    : vUploadDestination(parent)
    , uploader(uploader)
    , questions(questions)
{
}

void vCustomDestination::send(const vUploadItem& item)
{
    auto* request = new vCustomRequest(uploader, item, questions, this);
    connect(request, &vCustomRequest::uploadProgress, this, &vUploadDestination::progress);
    connect(request, &vCustomRequest::finished, this, [this, request] { answered(request); });
    request->start();
    announceTransfer();
}

void vCustomDestination::answered(vCustomRequest* request)
{
    const vCustomRequest::Outcome answer = request->outcome();
    // The request is deleted later, not at once, because this runs from its own finished signal.
    // Its outcome is copied first.
    request->deleteLater();
    vUploadOutcome outcome;
    // Cancellation takes precedence over an error, and an error over the links.
    if (answer.cancelled) {
        outcome.cancelled = true;
    } else if (!answer.error.isEmpty()) {
        outcome = vUploadOutcome::failure(answer.error);
    } else {
        outcome.link = answer.link;
        outcome.thumbnailLink = answer.thumbnailLink;
        outcome.deletionLink = answer.deletionLink;
    }
    finish(outcome);
}
