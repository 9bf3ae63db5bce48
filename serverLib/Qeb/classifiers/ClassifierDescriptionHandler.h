/*
 * Receives the parser's callbacks for a description file and keeps, between them, the fields of
 * one description. Xerces reports a start tag, its text and its end tag as separate calls, and may
 * split the text over several of them, so the text and the values read so far have to live in
 * members.
 */
#pragma once

#include "serverLib/Qeb/classifiers/ClassifierSet.h"

#include <xercesc/sax2/DefaultHandler.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qeb {
class QebSensorLog;
}

// SAX handler of a device description file: copies each description's texts, flags and device
// names into the template it names.
class ClassifierDescriptionHandler : public xercesc::DefaultHandler {
public:
    ClassifierDescriptionHandler(const ClassifierSet::Map& templates, qeb::QebSensorLog* log);

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attrs) override;
    void characters(const XMLCh* chars, const XMLSize_t length) override;
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
    void fatalError(const xercesc::SAXParseException& e) override;

private:
    void apply();

    // Held by reference, so the map must outlive the handler.
    const ClassifierSet::Map& templates_;
    qeb::QebSensorLog* log_;
    std::u16string text_;
    bool collecting_ = false;

    // The description being read.
    uint32_t type_ = 0;
    uint32_t typeToShow_ = 0;
    // An optional keeps a text that was not given apart from one given as an empty string.
    std::optional<std::wstring> name_, description_, category_, supercategory_, networklabel_, devicelabel_;
    uint8_t displayDevice_ = 0, displayNetwork_ = 0, displayInstanceIndex_ = 0, displayInstanceId_ = 0;
    uint8_t displayModulationType_ = 0, displayCenterFrequency_ = 0, displayAddr_ = 0, findable_ = 0;
    std::vector<std::wstring> devices_;
};
