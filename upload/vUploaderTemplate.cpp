/*
 * Turns uploader texts into vUploaderTemplate pieces. parse hands the text to a
 * vUploaderTemplateParser, which walks it once with a single position. In the Braces syntax it
 * reads calls recursively, each argument being a template of its own read up to "|" or "}". In the
 * Dollars syntax it scans for calls whose arguments stay literal. Pieces are only added through
 * appendLiteral and appendCall, and looksLikeDollars reuses the dollar reader without moving the
 * parser's position.
 */
#include "vUploaderTemplate.h"

#include "vUploaderExpressions.h"

namespace {

bool isNameStart(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

bool isBraceEscapable(QChar c)
{
    return c == '{' || c == '}' || c == '|' || c == '\\';
}

} // namespace

// Reads one text; positions advance through it.
class vUploaderTemplateParser
{
public:
    // Keeps a reference to text, so the string must outlive the parser; parse and looksLikeDollars
    // use it only within their own call.
    explicit vUploaderTemplateParser(const QString& text)
        : text(text)
    {
    }

    // Braces: reads up to the end, or inside an argument up to an unescaped
    // "|" or "}", which is left for the caller.
    vUploaderTemplate readBraces(bool inArgument)
    {
        vUploaderTemplate result;
        QString literal;
        while (at < text.size()) {
            const QChar c = text.at(at);
            // A backslash escapes only "{", "}", "|" and "\", both inside and outside arguments;
            // before any other character, or as the last character, it stays in the text as
            // written.
            if (c == '\\' && at + 1 < text.size() && isBraceEscapable(text.at(at + 1))) {
                literal += text.at(at + 1);
                at += 2;
            } else if (inArgument && (c == '|' || c == '}')) {
                // The stop character is not consumed, so readBraceCall can tell "|" (another
                // argument follows) from "}" or the end of the text.
                break;
            } else if (c == '{' && startsBraceCall()) {
                // This branch runs only when startsBraceCall saw a name followed by ":" or "}";
                // any other "{", as in "{ }" or "{1}", falls to the last branch and stays text.
                result.appendLiteral(literal);
                literal.clear();
                readBraceCall(&result);
            } else {
                literal += c;
                ++at;
            }
        }
        result.appendLiteral(literal);
        return result;
    }

    vUploaderTemplate readDollars()
    {
        vUploaderTemplate result;
        QString literal;
        while (at < text.size()) {
            int end = 0;
            QString name;
            QString argument;
            // On failure only one character is taken, so a later "$" can still start an
            // expression: "$5 $json:x$" gives the literal "$5 " and then the call json with
            // argument x.
            if (readDollarCall(at, &name, &argument, &end)) {
                result.appendLiteral(literal);
                literal.clear();
                result.appendCall(name, splitDollarArguments(name, argument));
                at = end;
            } else {
                literal += text.at(at);
                ++at;
            }
        }
        result.appendLiteral(literal);
        return result;
    }

    // $name$, $name:argument$ or $N$ at position from; end is the position
    // after the closing "$".
    bool readDollarCall(int from, QString* name, QString* argument, int* end) const
    {
        // from must be a valid index of text.
        if (text.at(from) != '$')
            return false;
        int i = from + 1;
        // A run of digits closed by "$" is shorthand for regex: "$12$" gives name regex and
        // argument "12", while "$12" or "$12x$" is not an expression.
        if (i < text.size() && isDigit(text.at(i))) {
            while (i < text.size() && isDigit(text.at(i)))
                ++i;
            if (i >= text.size() || text.at(i) != '$')
                return false;
            *name = "regex";
            *argument = text.mid(from + 1, i - from - 1);
            *end = i + 1;
            return true;
        }
        if (i >= text.size() || !isNameStart(text.at(i)))
            return false;
        while (i < text.size() && isNameChar(text.at(i)))
            ++i;
        // The name must be followed by "$" or ":"; a name running to the end, or followed by
        // anything else such as a space, is not an expression.
        if (i >= text.size())
            return false;
        *name = text.mid(from + 1, i - from - 1).toLower();
        if (text.at(i) == '$') {
            argument->clear();
            *end = i + 1;
            return true;
        }
        if (text.at(i) != ':')
            return false;
        // The argument runs to the next "$", so it cannot itself hold "$": "$json:a.b$c$" ends
        // after "a.b" and leaves "c$" to the caller as text.
        const int close = text.indexOf('$', i + 1);
        if (close < 0)
            return false;
        *argument = text.mid(i + 1, close - i - 1);
        *end = close + 1;
        return true;
    }

private:
    // "{" followed by a name and then ":" or "}".
    bool startsBraceCall() const
    {
        int i = at + 1;
        if (i >= text.size() || !isNameStart(text.at(i)))
            return false;
        while (i < text.size() && isNameChar(text.at(i)))
            ++i;
        return i < text.size() && (text.at(i) == ':' || text.at(i) == '}');
    }

    void readBraceCall(vUploaderTemplate* into)
    {
        // startsBraceCall has already checked the name and the ":" or "}" after it, so these reads
        // of text.at(at) stay inside the text.
        const int nameStart = ++at;
        while (isNameChar(text.at(at)))
            ++at;
        const QString name = text.mid(nameStart, at - nameStart).toLower();
        std::vector<vUploaderTemplate> arguments;
        if (text.at(at) == ':') {
            ++at;
            for (;;) {
                // Each argument is read as a nested template, so "{json:a|b}" gives two arguments,
                // a and b, and "{x:}" gives one empty argument; a call without ":" has none.
                arguments.push_back(readBraces(true));
                if (at >= text.size() || text.at(at) == '}')
                    break;
                ++at; // the "|" between arguments
            }
        }
        if (at < text.size())
            ++at; // the closing "}"; an unclosed call runs to the end
        into->appendCall(name, std::move(arguments));
    }

    // Very old files separate a regular expression's number and group with ",".
    static std::vector<vUploaderTemplate> splitDollarArguments(const QString& name, const QString& argument)
    {
        std::vector<vUploaderTemplate> arguments;
        // An empty argument, as in "$name$" or "$name:$", gives no arguments at all, unlike
        // "{name:}" in the Braces syntax.
        if (argument.isEmpty())
            return arguments;
        // For regex without "|", "," separates the parts: "$regex:1,2$" gives 1 and 2, while
        // "$regex:1|2,3$" gives 1 and "2,3". Empty parts are kept, so "a||b" gives three
        // arguments.
        const QChar separator = name == "regex" && !argument.contains('|') ? QChar(',') : QChar('|');
        for (const QString& part : argument.split(separator))
            arguments.push_back(vUploaderTemplate::literal(part));
        return arguments;
    }

    const QString& text;
    int at = 0;
};

vUploaderTemplate vUploaderTemplate::parse(const QString& text, Syntax syntax)
{
    vUploaderTemplateParser parser(text);
    // Braces reading starts outside any argument, so a stray "|" or "}" at top level stays text.
    return syntax == Braces ? parser.readBraces(false) : parser.readDollars();
}

vUploaderTemplate vUploaderTemplate::literal(const QString& text)
{
    vUploaderTemplate result;
    result.appendLiteral(text);
    return result;
}

void vUploaderTemplate::appendLiteral(const QString& text)
{
    if (text.isEmpty())
        return;
    // Adjacent literals are merged and empty ones dropped, so no two literal pieces sit side by
    // side and none is empty; the readers therefore flush their pending literal before each call
    // without checking it.
    if (!parts.isEmpty() && !parts.last().isCall) {
        parts.last().text += text;
        return;
    }
    Piece piece;
    piece.text = text;
    parts.append(piece);
}

void vUploaderTemplate::appendCall(const QString& name, std::vector<vUploaderTemplate> arguments)
{
    Piece piece;
    // A call keeps its name, lower-cased by the readers, in text.
    piece.text = name;
    piece.isCall = true;
    piece.arguments = std::move(arguments);
    parts.append(piece);
}

bool vUploaderTemplate::isLiteral() const
{
    for (const Piece& piece : parts) {
        if (piece.isCall)
            return false;
    }
    return true;
}

QString vUploaderTemplate::literalText() const
{
    QString text;
    for (const Piece& piece : parts) {
        if (!piece.isCall)
            text += piece.text;
    }
    return text;
}

bool vUploaderTemplate::looksLikeDollars(const QString& text)
{
    // The parser serves only readDollarCall, which takes its own position, so it is never
    // advanced; every "$" is tried as a start, including ones inside an earlier match.
    const vUploaderTemplateParser parser(text);
    for (int at = text.indexOf('$'); at >= 0; at = text.indexOf('$', at + 1)) {
        QString name;
        QString argument;
        int end = 0;
        // Only a well-formed expression whose name vUploaderExpressions knows counts; a
        // well-formed one with an unknown name does not.
        if (parser.readDollarCall(at, &name, &argument, &end) && vUploaderExpressions::isKnownName(name))
            return true;
    }
    return false;
}
