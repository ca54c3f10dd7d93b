#pragma once

#include <QString>
#include <QVector>

#include <vector>

// A text of a custom uploader with expressions in it, such as
// "https://example.org/{json:files[0].id}" or "$json:data.link$", parsed
// once into literal pieces and calls. Two syntaxes are read:
//   Braces   {name} and {name:argument|argument}; arguments may hold
//            expressions of their own; a backslash makes "{", "}", "|" and
//            "\" literal;
//   Dollars  $name$ and $name:argument|argument$, arguments literal; $N$
//            stands for $regex:N$.
// Text that does not form an expression ("{" not followed by a name, "$5")
// stays literal.
class vUploaderTemplate
{
public:
    enum Syntax { Braces, Dollars };

    struct Piece
    {
        // The literal text, or the name of the expression (lower case).
        QString text;
        bool isCall = false;
        std::vector<vUploaderTemplate> arguments;
    };

    static vUploaderTemplate parse(const QString& text, Syntax syntax);
    // A template of this literal text only.
    static vUploaderTemplate literal(const QString& text);

    const QVector<Piece>& pieces() const { return parts; }
    bool isEmpty() const { return parts.isEmpty(); }
    // True when no piece is an expression.
    bool isLiteral() const;
    // The text of the literal pieces, expressions left out.
    QString literalText() const;

    // Whether text holds something the Dollars syntax reads as an expression
    // of a known name; used to tell the generations apart in files that do
    // not say which they are.
    static bool looksLikeDollars(const QString& text);

private:
    void appendLiteral(const QString& text);
    void appendCall(const QString& name, std::vector<vUploaderTemplate> arguments);

    QVector<Piece> parts;

    friend class vUploaderTemplateParser;
};
