#pragma once

#include "vUploaderTemplate.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

class vXmlAnswer;

// Evaluates the expressions of a custom uploader's texts. Before the
// request only what needs no answer is known (the file's name, random
// choices, the user's answers to questions, base64); after it the answer
// too: its body read as JSON, XML or by regular expressions, its headers and
// its final URL. Nothing reads local files or runs anything.
//
// Random choices and the user's answers are kept per upload: the same
// expression gives the same text wherever it appears, so that a random host
// in the request's URL is the host of the link too.
class vUploaderExpressions
{
    Q_DECLARE_TR_FUNCTIONS(vUploaderExpressions)

public:
    // The answer the after-request expressions read.
    struct Answer
    {
        QByteArray body;
        QString finalUrl;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    // A question an expression asks the user.
    struct Question
    {
        QString key;  // the same question asked twice is asked once
        QString name; // "select", "prompt" or "inputbox"
        QStringList arguments;
    };

    // How the uploader's texts were written: $regex:N$ names an entry of
    // regexList, {regex:pattern} carries its pattern.
    void setSyntax(vUploaderTemplate::Syntax syntax);
    void setFileName(const QString& name);
    void setRegexList(const QStringList& patterns);
    void setAnswer(const Answer& answer);
    // After it, expressions that read the answer give nothing and
    // timedOut() is true.
    void setDeadline(QDeadlineTimer deadline);
    bool timedOut() const { return expired; }

    QString evaluate(const vUploaderTemplate& text);

    // The questions a text asks that have no answer yet, innermost first;
    // their arguments are evaluated as before the request. Answering one
    // may change the arguments of the next, so ask again after each answer.
    QList<Question> questions(const vUploaderTemplate& text);
    void setAnswerTo(const Question& question, const QString& answer);

    // Why a text cannot be used, in one sentence, or empty. field names the
    // key it comes from; beforeAnswer is true for the request's own texts.
    static QString check(const vUploaderTemplate& text, const QString& field, bool beforeAnswer,
                         vUploaderTemplate::Syntax syntax, const QStringList& regexList);

    static bool isKnownName(const QString& name);

    // The answer's body as text.
    QString responseText();

    // A regular expression as the engine is given it; regexProblem() says
    // why it cannot be used, empty when it can.
    static QRegularExpression regex(const QString& pattern);
    static QString regexProblem(const QString& pattern);

private:
    QString call(const vUploaderTemplate::Piece& piece);
    QStringList argumentsOf(const vUploaderTemplate::Piece& piece);
    static QString keyOf(const QString& name, const QStringList& arguments);
    static QString checkCall(const vUploaderTemplate::Piece& piece, const QString& field, bool beforeAnswer,
                             vUploaderTemplate::Syntax syntax, const QStringList& regexList);
    bool mayReadAnswer();
    QString json(const QStringList& arguments);
    QString xml(const QStringList& arguments);
    QString regexMatch(const QStringList& arguments);
    QString header(const QString& name) const;
    void collectQuestions(const vUploaderTemplate& text, QList<Question>* into);

    vUploaderTemplate::Syntax syntax = vUploaderTemplate::Braces;
    QString fileName;
    QStringList regexList;
    Answer answer;
    QString answerText;
    bool answerDecoded = false;
    QHash<QString, QString> kept; // random choices and the user's answers
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
    bool expired = false;

    QHash<QString, QRegularExpression> compiled;
    QHash<QString, QJsonDocument> jsonDocuments;
    QHash<QString, std::shared_ptr<vXmlAnswer>> xmlDocuments;
};
