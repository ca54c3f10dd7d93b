/*
 * Uploads one item to the image server. send() builds the request from the item and this
 * destination's gallery and conversion settings, stops with a failure when the server address or
 * the prepared body is unusable, and otherwise starts a vCurlPost that reports progress.
 * answered() turns the post's reply into the outcome: an error text, or the stored name together
 * with its image link.
 */
#include "vImageServerDestination.h"

#include "vAccount.h"
#include "vCurlPost.h"
#include "vImageServer.h"
#include "vTiming.h"
#include "vUploadItem.h"
#include "vUploadRequest.h"
#include "vUploadResult.h"

vImageServerDestination::vImageServerDestination(const QString& gallery, bool autoConvert, QObject* parent)
    : vUploadDestination(parent)
    , gallery(gallery)
    , autoConvert(autoConvert)
{
}

void vImageServerDestination::send(const vUploadItem& item)
{
    vUploadRequest upload = item.file() ? vUploadRequest(item.file(), item.format(), item.fileName())
                                        : vUploadRequest(item.data(), item.format(), item.fileName());
    upload.setAutoConvert(autoConvert);
    const vAccount* account = vAccount::instance();
    if (gallery.isEmpty())
        upload.setAuthor(account->clientId());
    else
        upload.setGallery(account->passkey(), gallery);
    // The server address is checked only after the request has been built, and before any body is
    // prepared.
    const QString unusableServer = vImageServer::problem();
    if (!unusableServer.isEmpty()) {
        finish(vUploadOutcome::failure(unusableServer));
        return;
    }
    const vUploadRequest::Prepared prepared = upload.prepare();
    if (!prepared.error.isEmpty()) {
        finish(vUploadOutcome::failure(prepared.error));
        return;
    }
    auto* post = new vCurlPost(vImageServer::uploadUrl(), prepared.headers, prepared.body, this);
    connect(post, &vCurlPost::uploadProgress, this, &vUploadDestination::progress);
    // The post stays alive until its answer is read. deleteLater is used because answered() runs
    // inside the post's own finished signal.
    connect(post, &vCurlPost::finished, this, [this, post] { answered(post); });
    post->start();
    vTiming::mark("transfer started");
    announceTransfer();
}

void vImageServerDestination::answered(vCurlPost* post)
{
    vTiming::mark("answer arrived");
    const QString text = vUploadResult::fromReply(post);
    post->deleteLater();
    // An empty answer is treated as a failure, the same as an "E:" text.
    if (text.startsWith("E:") || text.isEmpty()) {
        finish(vUploadOutcome::failure(text));
        return;
    }
    vUploadOutcome outcome;
    outcome.reply = text;
    outcome.link = vImageServer::imageLink(text);
    finish(outcome);
}
