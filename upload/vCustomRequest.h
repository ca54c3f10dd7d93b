#pragma once

#include "vCustomUploader.h"
#include "vUploadItem.h"
#include "vUploaderExpressions.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

class vCurlPost;
class vUploaderQuestions;

// One upload to a custom uploader: the user's answers to its questions, its
// request through libcurl (the same progress, deadlines, certificate checks
// and proxies as the image server's, answers of up to 1 MiB, redirects
// followed as browsers do) and the reading of its answer on a worker
// thread, within a deadline.
//
// The values of the uploader's headers, parameters and arguments (keys and
// tokens) are kept out of every text this reports: where the host echoes
// them, they are masked.
class vCustomRequest : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        // An "E:" text when the upload failed; empty otherwise.
        QString error;
        QString link;
        QString thumbnailLink; // empty when the uploader gives none
        QString deletionLink;  // likewise
        // The user cancelled a question: nothing was sent, nothing to say.
        bool cancelled = false;
    };

    // questions may be null: every question then takes its default.
    vCustomRequest(const vCustomUploader& uploader, const vUploadItem& item, vUploaderQuestions* questions,
                   QObject* parent = nullptr);

    // Asks the uploader's questions and sends the request; finished() tells
    // the outcome, at once when nothing was sent.
    void start();
    Outcome outcome() const { return result; }

    // The most an answer may hold.
    static const int answerCap = 1024 * 1024;
    // How long the answer may take to read, in milliseconds.
    static int readingTimeout();
    static void setReadingTimeout(int milliseconds);

    // The texts a request may never show; where they appear in text, they
    // are masked.
    static QString masked(const QString& text, const QStringList& secrets);

signals:
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    struct Prepared;

    bool askQuestions();
    bool ask(const vUploaderExpressions::Question& question);
    QList<const vUploaderTemplate*> allTexts() const;
    bool prepare(Prepared* prepared);
    void keepSecret(const QString& value);
    void readAnswer();
    void finish(const Outcome& outcome);
    void fail(const QString& text);

    vCustomUploader uploader;
    vUploadItem item;
    vUploaderQuestions* questions;
    vUploaderExpressions expressions;
    QStringList secrets;
    QPointer<vCurlPost> post;
    Outcome result;
};
