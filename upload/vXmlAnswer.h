#pragma once

#include <QByteArray>
#include <QString>

struct _xmlDoc;

// An XML answer read once and queried with XPath (libxml2). Nothing outside
// the answer is ever read: no network, no external entities, and a document
// that brings a document type declaration is not read at all, so that no
// entity can expand beyond what was sent. Each query is bounded in the
// number of XPath operations it may take.
class vXmlAnswer
{
public:
    explicit vXmlAnswer(const QByteArray& xml);
    ~vXmlAnswer();
    vXmlAnswer(const vXmlAnswer&) = delete;
    vXmlAnswer& operator=(const vXmlAnswer&) = delete;

    bool isValid() const { return doc != nullptr; }
    // The text of the first node the XPath selects, or its value when it
    // computes a string, number or boolean; empty when it selects nothing,
    // does not parse or takes too many operations.
    QString query(const QString& xpath) const;

    // The most XPath operations one query may take.
    static const unsigned long operationLimit = 10000000;

private:
    _xmlDoc* doc = nullptr;
};
