/*
 * Turns the bytes of an uploader file into a vCustomUploader, or refuses them with one sentence.
 * readFile and read pass the bytes through parse (size cap, UTF-8 byte order mark, a JSON object)
 * and then readObject. readObject settles the expression syntax first and then reads, in order,
 * the method, the templates and fields, the body, the header names and values, the name, and last
 * every expression. read fills a local uploader and copies it out only on success, so a refused
 * file leaves the caller's uploader as it was. nameInFile skips every check and only derives the
 * display name.
 */
#include "vCustomUploader.h"

#include "vUploaderExpressions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QVariant>

namespace {

// RequestMethod is trimmed and upper-cased before it is compared with these, so " post " is taken
// as POST.
const char* const methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// Matched case-insensitively after trimming; readBody keeps only MultipartFormData and Binary and
// refuses the other four.
const char* const bodyNames[] = {"None", "MultipartFormData", "FormURLEncoded", "JSON", "XML", "Binary"};

// The keys whose texts may hold expressions, read before the request and after the answer.
const char* const requestKeys[] = {"RequestURL"};
// The order must match fieldLists in checkExpressions, where index i names the key reported for
// the list at i.
const char* const fieldKeys[] = {"Parameters", "Headers", "Arguments"};
const char* const answerKeys[] = {"URL", "ThumbnailURL", "DeletionURL", "ErrorMessage"};

// The length limit applies after control characters are removed and blanks simplified.
const int maxNameLength = 100;

// A value of the file as text: numbers and booleans as JSON writes them.
bool textOf(const QJsonValue& value, QString* text)
{
    // Numbers and booleans go through QVariant, so true becomes "true".
    if (value.isString() || value.isDouble() || value.isBool()) {
        *text = value.toVariant().toString();
        return true;
    }
    // A missing key and a JSON null both count as an empty text, not as an error.
    if (value.isNull() || value.isUndefined()) {
        text->clear();
        return true;
    }
    // Arrays and objects fail; callers turn that into "is not a text".
    return false;
}

// Header names are HTTP tokens.
bool isTokenChar(QChar c)
{
    // With ASCII letters and digits these make up the HTTP token characters; any other character,
    // non-ASCII letters included, makes a header name invalid.
    static const QString others = QStringLiteral("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || others.contains(c);
}

bool holdsLineBreak(const QString& text)
{
    // NUL is refused along with CR and LF, in header names and in literal header values.
    return text.contains('\r') || text.contains('\n') || text.contains(QChar(0));
}

// The texts a syntax guess looks at.
QStringList expressionTexts(const QJsonObject& object)
{
    // Runs before readTemplates has judged the keys, so values that are not texts are simply
    // skipped here.
    QStringList texts;
    QString text;
    for (const char* key : requestKeys) {
        if (textOf(object.value(key), &text))
            texts << text;
    }
    for (const char* key : answerKeys) {
        if (textOf(object.value(key), &text))
            texts << text;
    }
    for (const char* key : fieldKeys) {
        for (const QJsonValue& value : object.value(key).toObject()) {
            if (textOf(value, &text))
                texts << text;
        }
    }
    return texts;
}

// Version 14 and later write {name}, earlier ones $name$; without a version
// the texts tell.
vUploaderTemplate::Syntax syntaxOf(const QJsonObject& object)
{
    const QString version = object.value("Version").toString().trimmed();
    bool isNumber = false;
    // Only the part before the first dot counts: "13.2" gives 13, so Dollars, while "14" or "15.0"
    // gives Braces. A missing, non-numeric or JSON-number Version yields no number and falls
    // through to guessing.
    const int major = version.section('.', 0, 0).toInt(&isNumber);
    if (isNumber)
        return major >= 14 ? vUploaderTemplate::Braces : vUploaderTemplate::Dollars;
    // One text that looks like dollar syntax makes the whole file Dollars; with none, Braces is
    // assumed.
    for (const QString& text : expressionTexts(object)) {
        if (vUploaderTemplate::looksLikeDollars(text))
            return vUploaderTemplate::Dollars;
    }
    return vUploaderTemplate::Braces;
}

QString withoutControlCharacters(const QString& text)
{
    QString clean;
    // Drops the Cc and Cf categories, tabs included, so "My\tHost" becomes "MyHost" rather than
    // two words.
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
            clean += c;
    }
    return clean;
}

} // namespace

bool vCustomUploader::readFile(const QString& path, vCustomUploader* uploader, QString* error, QByteArray* content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("The file cannot be read: %1.").arg(file.errorString());
        return false;
    }
    // Reads one byte past the cap so parse can tell a file of exactly maxFileSize bytes from a
    // larger one; content receives these bytes even when reading then fails.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (content)
        *content = bytes;
    return read(bytes, uploader, error);
}

bool vCustomUploader::parse(const QByteArray& content, QJsonObject* object, QString* error)
{
    if (content.size() > maxFileSize) {
        *error = tr("The file is larger than an uploader file can be (%1 KiB).").arg(maxFileSize / 1024);
        return false;
    }
    QByteArray bytes = content;
    // Only the three-byte UTF-8 mark is removed.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        *error = tr("The file is not JSON: %1 at byte %2.").arg(parsed.errorString()).arg(parsed.offset);
        return false;
    }
    // Valid JSON that is an array or a scalar is refused here.
    if (!document.isObject()) {
        *error = tr("The file holds no JSON object.");
        return false;
    }
    *object = document.object();
    return true;
}

bool vCustomUploader::read(const QByteArray& content, vCustomUploader* uploader, QString* error)
{
    QJsonObject object;
    vCustomUploader result;
    // Reading goes into a local uploader so that a failure halfway leaves *uploader untouched.
    if (!parse(content, &object, error) || !result.readObject(object, error))
        return false;
    *uploader = result;
    return true;
}

QString vCustomUploader::nameInFile(const QString& path)
{
    QFile file(path);
    QJsonObject object;
    QString error;
    // Any open or parse failure gives an empty name. The rest is not checked, so a file edited
    // since import may still yield one.
    if (!file.open(QIODevice::ReadOnly) || !parse(file.read(maxFileSize + 1), &object, &error))
        return QString();
    QString url = object.value("RequestURL").toString();
    for (const QChar expressionStart : {QChar('{'), QChar('$')})
        url = url.left(url.indexOf(expressionStart));
    return displayName(object.value("Name").toString(), url);
}

bool vCustomUploader::readObject(const QJsonObject& object, QString* error)
{
    // Must come first: readTemplates and readFields parse every text with this syntax.
    syntax = syntaxOf(object);
    QString text;
    // RequestMethod wins when both keys exist; with neither, method keeps its default "POST".
    const QJsonValue methodValue = object.contains("RequestMethod") ? object.value("RequestMethod")
                                                                     : object.value("RequestType");
    if (!methodValue.isUndefined()) {
        // A value that is not a string becomes empty here and is then refused as unknown.
        method = methodValue.toString().trimmed().toUpper().toLatin1();
        bool known = false;
        for (const char* candidate : methods)
            known = known || method == candidate;
        if (!known) {
            *error = tr("The RequestMethod \"%1\" is not one of GET, POST, PUT, PATCH and DELETE.")
                         .arg(methodValue.toString());
            return false;
        }
    }
    if (!readTemplates(object, error) || !readBody(object, error))
        return false;
    // Headers are only known after readTemplates filled them; a good header leaves error empty, so
    // a failure's sentence is never mixed with another's.
    for (const Field& header : qAsConst(headers)) {
        *error = headerProblem(header);
        if (!error->isEmpty())
            return false;
    }
    // A missing or null Name reads as empty, so displayName falls back to the host.
    if (!textOf(object.value("Name"), &text)) {
        *error = tr("The key %1 is not a text.").arg("Name");
        return false;
    }
    // readTemplates has refused an empty RequestURL and one starting with an expression, so this
    // first piece is its literal start.
    name = displayName(text, requestUrl.pieces().first().text);
    // Compared after cleaning, so "  Server " is refused as well.
    if (name.compare("server", Qt::CaseInsensitive) == 0) {
        *error = tr("The name \"server\" stands for the image server; give the uploader another Name.");
        return false;
    }
    // Expressions are checked last, once regexList and every field are known.
    return checkExpressions(error);
}

bool vCustomUploader::readBody(const QJsonObject& object, QString* error)
{
    const QJsonValue formName = object.value("FileFormName");
    // A missing FileFormName is allowed and reads as empty; any other non-string is refused.
    if (!formName.isUndefined() && !formName.isString()) {
        *error = tr("The key %1 is not a text.").arg("FileFormName");
        return false;
    }
    fileFormName = formName.toString();
    const QJsonValue bodyValue = object.value("Body");
    // Without a Body key the file must name a FileFormName, since multipart is then assumed.
    if (bodyValue.isUndefined()) {
        // Files older than the key: a file field means a multipart form.
        body = MultipartFormData;
        if (fileFormName.isEmpty()) {
            *error = tr("The uploader names neither a Body nor a FileFormName, so it carries no file.");
            return false;
        }
        return true;
    }
    QString bodyText;
    // The names are distinct, so at most one matches; bodyText takes its spelling from the list,
    // not the file.
    for (const char* name : bodyNames) {
        if (bodyValue.toString().trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            bodyText = name;
    }
    if (bodyText.isEmpty()) {
        *error = tr("The Body \"%1\" is not one of None, MultipartFormData, FormURLEncoded, JSON, XML and Binary.")
                     .arg(bodyValue.toString());
        return false;
    }
    // A Binary body needs no FileFormName.
    if (bodyText == "Binary") {
        body = Binary;
        return true;
    }
    if (bodyText != "MultipartFormData") {
        *error = tr("A body of type %1 carries no file, so there is nothing to upload.").arg(bodyText);
        return false;
    }
    body = MultipartFormData;
    if (fileFormName.isEmpty()) {
        *error = tr("A MultipartFormData body needs a FileFormName for the file.");
        return false;
    }
    return true;
}

bool vCustomUploader::readFields(const QJsonObject& object, const QString& key, vUploaderTemplate::Syntax syntax,
                                 QList<Field>* fields, QString* error)
{
    const QJsonValue value = object.value(key);
    // A missing or null key adds no fields and is not an error.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject()) {
        *error = tr("The key %1 is not a JSON object.").arg(key);
        return false;
    }
    const QJsonObject entries = value.toObject();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        QString text;
        if (!textOf(entry.value(), &text)) {
            *error = tr("The value of \"%1\" in the key %2 is not a text.").arg(entry.key(), key);
            return false;
        }
        // Only the value becomes a template; the field's name is kept literal.
        fields->append({entry.key(), vUploaderTemplate::parse(text, syntax)});
    }
    return true;
}

bool vCustomUploader::readTemplates(const QJsonObject& object, QString* error)
{
    vUploaderTemplate* const targets[] = {&requestUrl, &url, &thumbnailUrl, &deletionUrl, &errorMessage};
    const char* const keys[] = {"RequestURL", "URL", "ThumbnailURL", "DeletionURL", "ErrorMessage"};
    // targets and keys are parallel: keys[i] fills targets[i]. Each missing key gives an empty
    // template, which only RequestURL may not be.
    for (int i = 0; i < int(sizeof keys / sizeof *keys); ++i) {
        QString text;
        if (!textOf(object.value(keys[i]), &text)) {
            *error = tr("The key %1 is not a text.").arg(keys[i]);
            return false;
        }
        *targets[i] = vUploaderTemplate::parse(text, syntax);
    }
    if (requestUrl.isEmpty()) {
        *error = tr("The uploader has no RequestURL.");
        return false;
    }
    const vUploaderTemplate::Piece& first = requestUrl.pieces().first();
    if (first.isCall || !(first.text.startsWith("http://", Qt::CaseInsensitive)
                          || first.text.startsWith("https://", Qt::CaseInsensitive))) {
        *error = tr("The RequestURL does not start with http:// or https://.");
        return false;
    }
    const QJsonValue patterns = object.value("RegexList");
    if (!patterns.isUndefined() && !patterns.isNull()) {
        if (!patterns.isArray()) {
            *error = tr("The key %1 is not a JSON array.").arg("RegexList");
            return false;
        }
        for (const QJsonValue& pattern : patterns.toArray()) {
            // The problem is computed before the type is checked; for a non-string entry the error
            // shows an empty pattern.
            const QString problem = vUploaderExpressions::regexProblem(pattern.toString());
            if (!pattern.isString() || !problem.isEmpty()) {
                *error = tr("The regular expression \"%1\" in the key RegexList is not valid: %2.")
                             .arg(pattern.toString(), problem);
                return false;
            }
            regexList.append(pattern.toString());
        }
    }
    // Parameters, then Headers, then Arguments; the first failure stops the rest.
    return readFields(object, "Parameters", syntax, &parameters, error)
           && readFields(object, "Headers", syntax, &headers, error)
           && readFields(object, "Arguments", syntax, &arguments, error);
}

QString vCustomUploader::headerProblem(const Field& header)
{
    if (holdsLineBreak(header.name))
        return tr("A header name holds a line break.");
    // An empty name starts as not a token and is refused.
    bool isToken = !header.name.isEmpty();
    for (const QChar c : header.name)
        isToken = isToken && isTokenChar(c);
    if (!isToken)
        return tr("The header name \"%1\" is not valid.").arg(withoutControlCharacters(header.name));
    return headerValueProblem(header.name, header.value.literalText());
}

QString vCustomUploader::headerValueProblem(const QString& name, const QString& value)
{
    return holdsLineBreak(value) ? tr("The value of the header \"%1\" holds a line break.").arg(name) : QString();
}

bool vCustomUploader::checkExpressions(QString* error) const
{
    struct Checked
    {
        QString key;
        const vUploaderTemplate* text;
        bool beforeAnswer;
    };
    // The request URL and all field values are marked as evaluated before the answer; the four
    // answer keys after it.
    QList<Checked> texts = {{"RequestURL", &requestUrl, true},
                            {"URL", &url, false},
                            {"ThumbnailURL", &thumbnailUrl, false},
                            {"DeletionURL", &deletionUrl, false},
                            {"ErrorMessage", &errorMessage, false}};
    const QList<Field>* const fieldLists[] = {&parameters, &headers, &arguments};
    // Three matches the three lists in fieldLists and the three fieldKeys.
    for (int i = 0; i < 3; ++i) {
        for (const Field& field : *fieldLists[i])
            texts.append({fieldKeys[i], &field.value, true});
    }
    // The first text with a problem decides the error; when all pass, error is left empty.
    for (const Checked& checked : qAsConst(texts)) {
        *error = vUploaderExpressions::check(*checked.text, checked.key, checked.beforeAnswer, syntax, regexList);
        if (!error->isEmpty())
            return false;
    }
    return true;
}

QString vCustomUploader::displayName(const QString& given, const QString& requestUrlStart)
{
    // Cleaning order: control characters removed, blanks simplified, then cut to maxNameLength.
    QString clean = withoutControlCharacters(given).simplified().left(maxNameLength);
    // A RequestURL start with no readable host also gives empty, and then the fixed fallback name
    // is used.
    if (clean.isEmpty())
        clean = QUrl(requestUrlStart, QUrl::TolerantMode).host();
    return clean.isEmpty() ? tr("Custom uploader") : clean;
}
