#include "serverLib/Qeb/classifiers/BoundedContentHandler.h"

BoundedContentHandler::BoundedContentHandler(xercesc::ContentHandler& handler, int maxDepth)
    : handler_(handler), maxDepth_(maxDepth)
{
}

void BoundedContentHandler::characters(const XMLCh* const chars, const XMLSize_t length)
{
    handler_.characters(chars, length);
}

void BoundedContentHandler::endDocument() { handler_.endDocument(); }

void BoundedContentHandler::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname)
{
    --depth_;
    handler_.endElement(uri, localname, qname);
}

void BoundedContentHandler::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length)
{
    handler_.ignorableWhitespace(chars, length);
}

void BoundedContentHandler::processingInstruction(const XMLCh* const target, const XMLCh* const data)
{
    handler_.processingInstruction(target, data);
}

void BoundedContentHandler::setDocumentLocator(const xercesc::Locator* const locator)
{
    handler_.setDocumentLocator(locator);
}

void BoundedContentHandler::startDocument() { handler_.startDocument(); }

void BoundedContentHandler::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                                         const xercesc::Attributes& attrs)
{
    if (++depth_ > maxDepth_)
        throw TooDeep();
    handler_.startElement(uri, localname, qname, attrs);
}

void BoundedContentHandler::startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri)
{
    handler_.startPrefixMapping(prefix, uri);
}

void BoundedContentHandler::endPrefixMapping(const XMLCh* const prefix) { handler_.endPrefixMapping(prefix); }

void BoundedContentHandler::skippedEntity(const XMLCh* const name) { handler_.skippedEntity(name); }
