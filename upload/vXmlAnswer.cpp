/*
 * Wraps a libxml2 document parsed from an answer. The constructor reads the bytes once and keeps
 * the tree only when it carries no document type declaration. query evaluates an XPath on a fresh
 * context per call, turning the first selected node or the computed value into a QString.
 * keepQuiet runs before both, so that libxml2 writes nothing to standard error on the calling
 * thread.
 */
#include "vXmlAnswer.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

namespace {

void ignoreMessage(void*, const char*, ...)
{
}

void ignoreError(void*, xmlErrorPtr)
{
}

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// libxml2 reports to standard error unless told otherwise; its handlers are
// per thread.
void keepQuiet()
{
    // The initialiser runs once per process, while the error handlers below are set again on every
    // call.
    static const bool initialised = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
        return true;
    }();
    Q_UNUSED(initialised);
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
}

QString fromXmlText(xmlChar* text)
{
    const QString result = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
    // Frees the libxml2 string whether or not it was null; a null result gives an empty QString.
    xmlFree(text);
    return result;
}

} // namespace

vXmlAnswer::vXmlAnswer(const QByteArray& xml)
{
    keepQuiet();
    doc = xmlReadMemory(xml.constData(), xml.size(), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc && (doc->intSubset || doc->extSubset)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
}

vXmlAnswer::~vXmlAnswer()
{
    if (doc)
        xmlFreeDoc(doc);
}

QString vXmlAnswer::query(const QString& xpath) const
{
    if (!doc)
        return QString();
    keepQuiet();
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (!context)
        return QString();
    // Set on each new context, since every query builds its own.
    context->opLimit = operationLimit;
    const QByteArray expression = xpath.toUtf8();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.constData()), context);
    QString text;
    if (result && result->type == XPATH_NODESET) {
        if (result->nodesetval && result->nodesetval->nodeNr > 0)
            text = fromXmlText(xmlNodeGetContent(result->nodesetval->nodeTab[0]));
    } else if (result) {
        text = fromXmlText(xmlXPathCastToString(result));
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return text;
}
