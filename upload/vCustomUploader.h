#pragma once

#include "vUploaderTemplate.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonObject;

// A custom uploader: one HTTP request to an image or file host and where the
// link is in its answer, read from a .sxcu file (a JSON object). Reading it
// checks that it can work: everything refused there is refused with one
// sentence saying why, and nothing that passes can send the file anywhere
// but over http:// or https://.
class vCustomUploader
{
    Q_DECLARE_TR_FUNCTIONS(vCustomUploader)

public:
    // Only the bodies that carry the file are taken.
    enum BodyType { MultipartFormData, Binary };

    struct Field
    {
        QString name;
        vUploaderTemplate value;
    };

    // Reads the content of an uploader file; false, with the reason in
    // error, when it cannot work.
    static bool read(const QByteArray& content, vCustomUploader* uploader, QString* error);
    // Reads an uploader file from disk; content, when given, receives the
    // bytes read.
    static bool readFile(const QString& path, vCustomUploader* uploader, QString* error,
                         QByteArray* content = nullptr);
    // Only the name of the uploader in an uploader file that was read
    // before, without checking the rest again; empty when there is none.
    static QString nameInFile(const QString& path);

    // Why a header with this value cannot be sent, in one sentence; empty
    // when it can.
    static QString headerValueProblem(const QString& name, const QString& value);

    // The largest uploader file read, in bytes.
    static const int maxFileSize = 1024 * 1024;

    QString name;
    vUploaderTemplate::Syntax syntax = vUploaderTemplate::Braces;
    QByteArray method = "POST";
    vUploaderTemplate requestUrl;
    QList<Field> parameters;
    QList<Field> headers;
    BodyType body = MultipartFormData;
    QList<Field> arguments;
    QString fileFormName;
    QStringList regexList;
    // An empty URL means the whole answer, trimmed.
    vUploaderTemplate url;
    vUploaderTemplate thumbnailUrl;
    vUploaderTemplate deletionUrl;
    vUploaderTemplate errorMessage;

private:
    static bool parse(const QByteArray& content, QJsonObject* object, QString* error);
    bool readObject(const QJsonObject& object, QString* error);
    bool readBody(const QJsonObject& object, QString* error);
    bool readTemplates(const QJsonObject& object, QString* error);
    bool checkExpressions(QString* error) const;
    static bool readFields(const QJsonObject& object, const QString& key, vUploaderTemplate::Syntax syntax,
                           QList<Field>* fields, QString* error);
    static QString headerProblem(const Field& header);
    // The name shown for the uploader: the given one, else the host that
    // the literal start of its RequestURL names.
    static QString displayName(const QString& given, const QString& requestUrlStart);
};
