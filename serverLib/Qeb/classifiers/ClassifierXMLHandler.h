#pragma once

#include "serverLib/Qeb/classifiers/ClassifierSet.h"

#include <xercesc/sax2/DefaultHandler.hpp>

#include <string>

namespace qeb {
class QebSensorLog;
}

// SAX handler of "contents.xml": gives each listed template its version and reports the number
// of the description-file set.
class ClassifierXMLHandler : public xercesc::DefaultHandler {
public:
    ClassifierXMLHandler(const ClassifierSet::Map& templates, qeb::QebSensorLog* log);

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attrs) override;
    void characters(const XMLCh* chars, const XMLSize_t length) override;
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
    void fatalError(const xercesc::SAXParseException& e) override;

    // The last "major" value, 1 when the file gives none.
    int major() const { return major_; }

    // Decimal value of element text: leading white space skipped, no digits gives 0.
    static long long decimal(const std::u16string& text);

private:
    const ClassifierSet::Map& templates_;
    qeb::QebSensorLog* log_;
    uint32_t type_ = 0;          // last type
    uint32_t version_ = 0;       // last computed version
    uint32_t compatibility_ = 0; // last compatibility
    int major_ = 1;              // last major
    std::u16string text_;        // character data of the open element
    bool collecting_ = false;
};
