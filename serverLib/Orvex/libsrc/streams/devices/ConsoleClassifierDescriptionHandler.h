#pragma once

#include "serverLib/Orvex/libsrc/ClassifierHelp.h"
#include "serverLib/Qeb/classifiers/ClassifierDescriptionHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The description-file handler of the analysis library: the sensor link's vocabulary applied to
// the library's classifier table, plus the help section, which fills the help table at its end.
class ConsoleClassifierDescriptionHandler : public ClassifierDescriptionHandler {
public:
    using HelpTable = std::map<uint32_t, ClassifierHelp>;

    ConsoleClassifierDescriptionHandler(const ClassifierSet::Map& templates, HelpTable& help);

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attrs) override;
    void characters(const XMLCh* chars, const XMLSize_t length) override;
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
    // Ends the parse without a word; what was stored stays.
    void fatalError(const xercesc::SAXParseException& e) override;

private:
    struct Entry {
        std::wstring helpId, about, action, imageFile; // the help element's four texts
    };
    void buildHelpTable();

    HelpTable& help_;                         // the library's help table
    std::u16string text_;                     // character data of the open element
    uint32_t type_ = 0;                       // type of the description being read
    std::optional<std::wstring> describedHelpId_; // ifrHelpId, carried over between descriptions
    Entry entry_;                             // the help entry being read, carried over
    std::map<std::wstring, Entry> entries_;   // help id -> help entry, first kept
    std::map<uint32_t, std::wstring> typeHelp_; // type -> help id, first kept
};
