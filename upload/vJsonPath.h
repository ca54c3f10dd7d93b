#pragma once

#include <QJsonValue>
#include <QString>

// Finds a value in a JSON document by a path as uploader files write them:
// dots and brackets ("data.url", "files[0].url", "[0].src",
// "['attachments'][0]['url']") or JSONPath from the root ("$.data.url",
// "$..url", "$.files[*].url"). A negative index counts from the end.
class vJsonPath
{
public:
    // The first value the path reaches, as text: strings as they are,
    // numbers and booleans as JSON writes them, objects and arrays as compact
    // JSON, null as nothing; empty when the path reaches nothing or does not
    // parse.
    static QString find(const QJsonValue& root, const QString& path);

    // A value as find() gives it.
    static QString textOf(const QJsonValue& value);
};
