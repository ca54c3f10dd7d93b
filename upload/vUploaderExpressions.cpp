/*
 * Evaluates a custom uploader's parsed texts piece by piece: literal text stays, and each call has
 * its arguments evaluated first and is then dispatched by name through the names table. One object
 * serves one upload: file name, regex list and syntax are set before the request, the answer once
 * it arrived, and kept holds random picks and the user's answers under a key of name and
 * arguments, so repeated expressions agree. Parsed JSON and XML, the decoded body and compiled
 * patterns are cached. The static check() walks the same tree without evaluating anything, to
 * reject a text before it is used.
 */
#include "vUploaderExpressions.h"

#include "vJsonPath.h"
#include "vXmlAnswer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

// Plain needs nothing; ReadsAnswer gives empty text once the deadline passed and is rejected by
// check() in texts used before the answer; AsksUser reads kept or falls back to a default.
enum Kind { Plain, ReadsAnswer, AsksUser };

struct Name
{
    const char* name;
    int minArguments;
    Kind kind;
};

// Names match exactly, case included. minArguments is enforced only by checkCall(); call() itself
// does not look at it.
const Name names[] = {
    {"json", 1, ReadsAnswer},   {"xml", 1, ReadsAnswer},       {"regex", 1, ReadsAnswer},
    {"response", 0, ReadsAnswer}, {"responseurl", 0, ReadsAnswer}, {"header", 1, ReadsAnswer},
    {"filename", 0, Plain},     {"random", 1, Plain},          {"select", 1, AsksUser},
    {"prompt", 0, AsksUser},    {"inputbox", 0, AsksUser},     {"input", 0, Plain},
    {"base64", 1, Plain},
};

const Name* find(const QString& name)
{
    for (const Name& entry : names) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// What json and xml read, parsed once: the answer, or with two arguments
// (json:input|path) the first one.
template <typename Document, typename Parse>
const Document& parsedInputOf(QHash<QString, Document>& parsed, const QStringList& arguments, const QByteArray& answer,
                              Parse parse)
{
    // With one argument the key is empty and the answer's body is parsed; with two or more, the
    // first argument is the input and the path is always the last. Own inputs carry an "input:"
    // prefix, so they never share an entry with the answer.
    const bool ownInput = arguments.size() >= 2;
    const QString key = ownInput ? "input:" + arguments.first() : QString();
    auto document = parsed.find(key);
    if (document == parsed.end())
        document = parsed.insert(key, parse(ownInput ? arguments.first().toUtf8() : answer));
    return *document;
}

// " 2 " gives 2 and true; "0", "-1" or "two" give false.
bool isPositiveNumber(const QString& text, int* number)
{
    bool ok = false;
    *number = text.trimmed().toInt(&ok);
    return ok && *number > 0;
}

} // namespace

void vUploaderExpressions::setSyntax(vUploaderTemplate::Syntax value)
{
    syntax = value;
}

void vUploaderExpressions::setFileName(const QString& name)
{
    fileName = name;
}

void vUploaderExpressions::setRegexList(const QStringList& patterns)
{
    regexList = patterns;
}

void vUploaderExpressions::setAnswer(const Answer& value)
{
    answer = value;
    // These caches came from the previous body and are dropped; kept and compiled stay, so random
    // picks and answers made for the request hold for the link too.
    answerText.clear();
    answerDecoded = false;
    jsonDocuments.clear();
    xmlDocuments.clear();
}

void vUploaderExpressions::setDeadline(QDeadlineTimer value)
{
    deadline = value;
    expired = false;
}

bool vUploaderExpressions::isKnownName(const QString& name)
{
    return find(name) != nullptr;
}

QString vUploaderExpressions::evaluate(const vUploaderTemplate& text)
{
    QString result;
    for (const vUploaderTemplate::Piece& piece : text.pieces())
        result += piece.isCall ? call(piece) : piece.text;
    return result;
}

QStringList vUploaderExpressions::argumentsOf(const vUploaderTemplate::Piece& piece)
{
    QStringList arguments;
    for (const vUploaderTemplate& argument : piece.arguments)
        arguments.append(evaluate(argument));
    return arguments;
}

QString vUploaderExpressions::keyOf(const QString& name, const QStringList& arguments)
{
    // Arguments are joined with one separator character, so random:a|b and random:ab get different
    // keys and so different picks.
    return name + QChar(0x1f) + arguments.join(QChar(0x1f));
}

QString vUploaderExpressions::call(const vUploaderTemplate::Piece& piece)
{
    const QString& name = piece.text;
    const QStringList arguments = argumentsOf(piece);
    const Name* known = find(name);
    // Unknown names give empty text, and so does any answer reader once the deadline passed.
    if (!known)
        return QString();
    if (known->kind == ReadsAnswer && !mayReadAnswer())
        return QString();
    if (name == "filename")
        return fileName;
    // The arguments are rejoined with '|', so base64 of user|pw encodes the whole user|pw text as
    // UTF-8.
    if (name == "base64")
        return QString::fromLatin1(arguments.join('|').toUtf8().toBase64());
    // The pick is made once per key, uniformly among the arguments; with no argument nothing is
    // stored and the result is empty.
    if (name == "random") {
        const QString key = keyOf(name, arguments);
        if (!kept.contains(key) && !arguments.isEmpty())
            kept.insert(key, arguments.at(QRandomGenerator::global()->bounded(arguments.size())));
        return kept.value(key);
    }
    // The key is built the same way collectQuestions() builds it, so an answer given through
    // setAnswerTo() for the same arguments is found here.
    if (known->kind == AsksUser) {
        const QString key = keyOf(name, arguments);
        if (kept.contains(key))
            return kept.value(key);
        // Unasked, a question takes its default: the first choice, the given text.
        return name == "select" ? arguments.value(0) : arguments.value(1);
    }
    if (name == "json")
        return json(arguments);
    if (name == "xml")
        return xml(arguments);
    if (name == "regex")
        return regexMatch(arguments);
    if (name == "response")
        return responseText();
    if (name == "responseurl")
        return answer.finalUrl;
    if (name == "header")
        return header(arguments.join('|'));
    return QString(); // input: there is no text being shared, only a file
}

bool vUploaderExpressions::mayReadAnswer()
{
    // expired is set only when an answer-reading expression asks, so timedOut() says that one was
    // cut off, not merely that time passed; once set it stays until setDeadline().
    if (!expired && deadline.hasExpired())
        expired = true;
    return !expired;
}

QString vUploaderExpressions::responseText()
{
    if (!answerDecoded) {
        answerText = QString::fromUtf8(answer.body);
        answerDecoded = true;
    }
    return answerText;
}

QString vUploaderExpressions::json(const QStringList& arguments)
{
    const QJsonDocument& document = parsedInputOf(jsonDocuments, arguments, answer.body, [](const QByteArray& bytes) {
        return QJsonDocument::fromJson(bytes);
    });
    // Only an array or object root is searched; a scalar or unparsable answer gives empty text.
    if (document.isArray())
        return vJsonPath::find(document.array(), arguments.last());
    if (document.isObject())
        return vJsonPath::find(document.object(), arguments.last());
    return QString();
}

QString vUploaderExpressions::xml(const QStringList& arguments)
{
    return parsedInputOf(xmlDocuments, arguments, answer.body, [](const QByteArray& bytes) {
               return std::make_shared<vXmlAnswer>(bytes);
           })->query(arguments.last());
}

QString vUploaderExpressions::regexMatch(const QStringList& arguments)
{
    QString pattern = arguments.value(0);
    if (syntax == vUploaderTemplate::Dollars) {
        int number = 0;
        // With $ syntax the argument is a one-based entry of regexList: with three patterns, 2
        // takes regexList.at(1), while 0, -1 or 4 give empty text.
        if (!isPositiveNumber(pattern, &number) || number > regexList.size())
            return QString();
        pattern = regexList.at(number - 1);
    }
    // Each pattern text is compiled once; an invalid pattern never matches, so it gives empty
    // text.
    auto expression = compiled.find(pattern);
    if (expression == compiled.end())
        expression = compiled.insert(pattern, regex(pattern));
    const QRegularExpressionMatch match = expression->match(responseText());
    if (!match.hasMatch())
        return QString();
    // No group means the whole match; a number picks a numbered group, so pattern id=(\d+) with
    // group 1 on id=42 gives 42; any other text names a group.
    const QString group = arguments.value(1).trimmed();
    if (group.isEmpty())
        return match.captured(0);
    bool isNumber = false;
    const int number = group.toInt(&isNumber);
    return isNumber ? match.captured(number) : match.captured(group);
}

QString vUploaderExpressions::header(const QString& name) const
{
    // Field names compare lower-cased on both sides, so header:location finds Location; the first
    // matching field wins and its value is trimmed.
    const QByteArray wanted = name.trimmed().toLatin1().toLower();
    for (const auto& field : answer.headers) {
        if (field.first.toLower() == wanted)
            return QString::fromUtf8(field.second).trimmed();
    }
    return QString();
}

QRegularExpression vUploaderExpressions::regex(const QString& pattern)
{
    return QRegularExpression(pattern);
}

QString vUploaderExpressions::regexProblem(const QString& pattern)
{
    const QRegularExpression expression = regex(pattern);
    if (expression.isValid())
        return QString();
    // The engine's offset counts from zero; the message counts characters from one.
    return tr("%1 at character %2").arg(expression.errorString()).arg(expression.patternErrorOffset() + 1);
}

QList<vUploaderExpressions::Question> vUploaderExpressions::questions(const vUploaderTemplate& text)
{
    QList<Question> found;
    collectQuestions(text, &found);
    return found;
}

void vUploaderExpressions::collectQuestions(const vUploaderTemplate& text, QList<Question>* into)
{
    for (const vUploaderTemplate::Piece& piece : text.pieces()) {
        if (!piece.isCall)
            continue;
        // Arguments are searched first, so a question inside another's argument is listed before
        // the outer one.
        for (const vUploaderTemplate& argument : piece.arguments)
            collectQuestions(argument, into);
        const Name* known = find(piece.text);
        if (!known || known->kind != AsksUser)
            continue;
        Question question;
        question.name = piece.text;
        // Arguments are evaluated with the answers kept so far, so once an inner question is
        // answered the outer one's key matches what call() will build.
        question.arguments = argumentsOf(piece);
        question.key = keyOf(question.name, question.arguments);
        if (kept.contains(question.key))
            continue;
        bool listed = false;
        for (const Question& other : qAsConst(*into))
            listed = listed || other.key == question.key;
        if (!listed)
            into->append(question);
    }
}

void vUploaderExpressions::setAnswerTo(const Question& question, const QString& text)
{
    kept.insert(question.key, text);
}

QString vUploaderExpressions::check(const vUploaderTemplate& text, const QString& field, bool beforeAnswer,
                                    vUploaderTemplate::Syntax syntax, const QStringList& regexList)
{
    for (const vUploaderTemplate::Piece& piece : text.pieces()) {
        if (!piece.isCall)
            continue;
        const QString problem = checkCall(piece, field, beforeAnswer, syntax, regexList);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString vUploaderExpressions::checkCall(const vUploaderTemplate::Piece& piece, const QString& field,
                                        bool beforeAnswer, vUploaderTemplate::Syntax syntax,
                                        const QStringList& regexList)
{
    const Name* known = find(piece.text);
    if (!known)
        return tr("The key %1 uses the unknown expression \"%2\".").arg(field, piece.text);
    if (int(piece.arguments.size()) < known->minArguments)
        return tr("The expression \"%1\" in the key %2 needs an argument.").arg(piece.text, field);
    if (known->kind == ReadsAnswer && beforeAnswer)
        return tr("The key %1 uses \"%2\", which reads the answer, before the request is sent.")
            .arg(field, piece.text);
    // Only a literal argument can be checked now; a computed one is known only when evaluated.
    // With $ syntax only the index is checked, and the listed pattern itself is not compiled here.
    if (piece.text == "regex" && piece.arguments.front().isLiteral()) {
        const QString argument = piece.arguments.front().literalText();
        int number = 0;
        if (syntax == vUploaderTemplate::Dollars && (!isPositiveNumber(argument, &number) || number > regexList.size()))
            return tr("The expression \"regex\" in the key %1 names entry %2 of RegexList, which holds %3.")
                .arg(field, argument.trimmed())
                .arg(regexList.size());
        const QString problem = syntax == vUploaderTemplate::Braces ? regexProblem(argument) : QString();
        if (!problem.isEmpty())
            return tr("The regular expression \"%1\" in the key %2 is not valid: %3.").arg(argument, field, problem);
    }
    // A question is asked before the request, so its own words cannot come
    // from the answer either.
    const bool argumentsBeforeAnswer = beforeAnswer || known->kind == AsksUser;
    // For example a select whose choice reads json: is rejected even in a text evaluated after the
    // answer.
    for (const vUploaderTemplate& argument : piece.arguments) {
        const QString problem = check(argument, field, argumentsBeforeAnswer, syntax, regexList);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}
