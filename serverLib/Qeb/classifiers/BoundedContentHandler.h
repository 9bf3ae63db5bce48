#pragma once

#include <xercesc/sax2/ContentHandler.hpp>

#include <stdexcept>

// Passes a SAX parse on to a handler and ends it at the first element nested deeper than a bound:
// the parser's namespace scan walks the open elements at each new one, so an archive's file nested
// without bound would cost time by the square of its depth.
class BoundedContentHandler : public xercesc::ContentHandler {
public:
    // Thrown out of the parse when the bound is passed.
    struct TooDeep : std::runtime_error {
        TooDeep() : std::runtime_error("nested too deep") {}
    };

    BoundedContentHandler(xercesc::ContentHandler& handler, int maxDepth);

    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void endDocument() override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override;
    void processingInstruction(const XMLCh* const target, const XMLCh* const data) override;
    void setDocumentLocator(const xercesc::Locator* const locator) override;
    void startDocument() override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attrs) override;
    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override;
    void endPrefixMapping(const XMLCh* const prefix) override;
    void skippedEntity(const XMLCh* const name) override;

private:
    xercesc::ContentHandler& handler_;
    const int maxDepth_;
    int depth_ = 0;
};
