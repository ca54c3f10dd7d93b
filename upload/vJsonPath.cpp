/*
 * Evaluates a small path language over JSON. parse() turns the path text into Steps. find()
 * applies these steps to a set of current values, each step replacing the set with everything its
 * members reach, and returns the first value left, as textOf gives it. A path that does not parse,
 * or a step that leaves the set empty, gives an empty string.
 */
#include "vJsonPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QVector>

namespace {

// One step of a path.
struct Step
{
    enum Kind { Key, Index, Wildcard };
    Kind kind = Key;
    QString key;
    int index = 0;
    // ".." before the step: the step applies at any depth below.
    bool anyDepth = false;
};

bool isKeyEnd(QChar c)
{
    return c == '.' || c == '[';
}

bool toIndex(const QString& text, int* index)
{
    bool ok = false;
    *index = text.trimmed().toInt(&ok);
    return ok;
}

// A quoted bracket key: 'name' or "name", with backslash escapes.
bool readQuoted(const QString& path, int* at, QString* key)
{
    // The opening quote decides the closing one. A backslash takes the following character
    // literally. An unterminated quote fails, and on success *at points just past the closing
    // quote.
    const QChar quote = path.at(*at);
    for (int i = *at + 1; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == '\\' && i + 1 < path.size()) {
            *key += path.at(++i);
        } else if (c == quote) {
            *at = i + 1;
            return true;
        } else {
            *key += c;
        }
    }
    return false;
}

bool readBracket(const QString& path, int* at, Step* step)
{
    ++*at; // "["
    if (*at >= path.size())
        return false;
    const QChar c = path.at(*at);
    if (c == '\'' || c == '"') {
        step->kind = Step::Key;
        if (!readQuoted(path, at, &step->key))
            return false;
    } else {
        // An unquoted bracket holds "*" or an integer; "[ -1 ]" gives index -1.
        const int close = path.indexOf(']', *at);
        if (close < 0)
            return false;
        const QString inside = path.mid(*at, close - *at).trimmed();
        *at = close;
        if (inside == "*")
            step->kind = Step::Wildcard;
        else if (toIndex(inside, &step->index))
            step->kind = Step::Index;
        else
            return false;
    }
    // Both branches leave *at on the character that must be "]".
    if (*at >= path.size() || path.at(*at) != ']')
        return false;
    ++*at;
    return true;
}

bool parse(const QString& text, QVector<Step>* steps)
{
    const QString path = text.trimmed();
    // The leading "$" is optional, so "$.data.url" and "data.url" give the same steps.
    int at = path.startsWith('$') ? 1 : 0;
    while (at < path.size()) {
        Step step;
        // One dot only separates steps; a second dot makes the step apply at any depth. For
        // "$..url" both dots are read here.
        if (path.at(at) == '.') {
            ++at;
            if (at < path.size() && path.at(at) == '.') {
                step.anyDepth = true;
                ++at;
            }
        }
        // A bracket may follow a dot or a key directly, so "files[0]" gives a key step and then an
        // index step.
        if (at < path.size() && path.at(at) == '[') {
            if (!readBracket(path, &at, &step))
                return false;
        } else {
            const int start = at;
            while (at < path.size() && !isKeyEnd(path.at(at)))
                ++at;
            step.key = path.mid(start, at - start);
            // An empty key fails the parse, as with a trailing dot in "data.".
            if (step.key.isEmpty())
                return false;
            if (step.key == "*")
                step.kind = Step::Wildcard;
        }
        steps->append(step);
    }
    return true;
}

void children(const QJsonValue& value, QVector<QJsonValue>* into)
{
    if (value.isObject()) {
        for (const QJsonValue& child : value.toObject())
            into->append(child);
    } else if (value.isArray()) {
        for (const QJsonValue& child : value.toArray())
            into->append(child);
    }
}

// The values a step reaches from one value, in document order.
void apply(const Step& step, const QJsonValue& value, QVector<QJsonValue>* into)
{
    switch (step.kind) {
    case Step::Wildcard:
        children(value, into);
        break;
    case Step::Index:
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            // A negative index counts from the end: -1 on a three-element array gives 2.
            const int index = step.index < 0 ? array.size() + step.index : step.index;
            if (index >= 0 && index < array.size())
                into->append(array.at(index));
        }
        break;
    case Step::Key:
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            if (object.contains(step.key))
                into->append(object.value(step.key));
        } else if (value.isArray()) {
            // "files.0.url", as some files write it
            int index = 0;
            // A key on an array is read as an index, so "0" in "files.0.url" selects the first
            // element.
            if (toIndex(step.key, &index) && index >= 0 && index < value.toArray().size())
                into->append(value.toArray().at(index));
        }
        break;
    }
}

void applyAtAnyDepth(const Step& step, const QJsonValue& value, QVector<QJsonValue>* into)
{
    // The value's own match comes before the matches of its descendants, which are searched depth
    // first.
    apply(step, value, into);
    QVector<QJsonValue> below;
    children(value, &below);
    for (const QJsonValue& child : qAsConst(below))
        applyAtAnyDepth(step, child, into);
}

} // namespace

QString vJsonPath::find(const QJsonValue& root, const QString& path)
{
    QVector<Step> steps;
    if (!parse(path, &steps))
        return QString();
    // The search starts from the root alone. A step on a value of the wrong type adds nothing.
    QVector<QJsonValue> current{root};
    for (const Step& step : qAsConst(steps)) {
        QVector<QJsonValue> next;
        for (const QJsonValue& value : qAsConst(current)) {
            if (step.anyDepth)
                applyAtAnyDepth(step, value, &next);
            else
                apply(step, value, &next);
        }
        current.swap(next);
        if (current.isEmpty())
            return QString();
    }
    // Only the first match is returned, even when a wildcard or ".." reached several.
    return textOf(current.first());
}

QString vJsonPath::textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool:
        // A Double or Bool value is converted through QVariant, so true gives "true".
        return value.toVariant().toString();
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Null and undefined values give an empty string.
    default:
        return QString();
    }
}
