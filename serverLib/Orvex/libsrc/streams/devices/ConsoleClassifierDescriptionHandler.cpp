/*
 * Collects help data from the description file's SAX events while passing the same events on to
 * the base handler. Text gathers in text_ between tags, and the end tag decides which field
 * receives it. Help entries and type-to-help-id pairs are kept apart and joined only when an
 * ifrHelpData element ends, so a description that closes after the last such element adds nothing
 * to the help table.
 */
#include "serverLib/Orvex/libsrc/streams/devices/ConsoleClassifierDescriptionHandler.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"

#include <xercesc/sax/SAXParseException.hpp>

#include <algorithm>
#include <string_view>

namespace {

// The length is passed in bytes, two per UTF-16 unit: 5 units make 10.
std::wstring wide(const std::u16string& text) { return common::TextCodec::fromUtf16le(text.data(), text.size() * 2); }

std::shared_ptr<wchar_t[]> shared(const std::wstring& text)
{
    // The extra element holds the terminator, so an empty text still gives a valid empty string.
    std::shared_ptr<wchar_t[]> copy(new wchar_t[text.size() + 1]);
    std::copy(text.begin(), text.end(), copy.get());
    copy[text.size()] = L'\0';
    return copy;
}

} // namespace

ConsoleClassifierDescriptionHandler::ConsoleClassifierDescriptionHandler(const ClassifierSet::Map& templates,
                                                                         HelpTable& help)
    : ClassifierDescriptionHandler(templates, nullptr), help_(help)
{
}

void ConsoleClassifierDescriptionHandler::startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                                                       const xercesc::Attributes& attrs)
{
    // Without this reset a description lacking a type element would be filed under the type of the
    // one before it.
    if (std::u16string_view(localname) == u"classifierDescription") type_ = 0;
    // Clearing at start tags as well as end tags drops the white space between elements, so a leaf
    // element sees only its own characters.
    text_.clear();
    ClassifierDescriptionHandler::startElement(uri, localname, qname, attrs);
}

void ConsoleClassifierDescriptionHandler::characters(const XMLCh* chars, const XMLSize_t length)
{
    // The parser may deliver one element's text in several pieces, hence append rather than
    // assign.
    text_.append(chars, length);
    ClassifierDescriptionHandler::characters(chars, length);
}

void ConsoleClassifierDescriptionHandler::endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname)
{
    const std::u16string_view n(localname);
    if (n == u"type") {
        type_ = static_cast<uint32_t>(ClassifierXMLHandler::decimal(text_));
    } else if (n == u"ifrHelpId") {
        describedHelpId_ = wide(text_);
    } else if (n == u"helpId") {
        entry_.helpId = wide(text_);
    } else if (n == u"about") {
        entry_.about = wide(text_);
    } else if (n == u"action") {
        entry_.action = wide(text_);
    } else if (n == u"imageFile") {
        entry_.imageFile = wide(text_);
    } else if (n == u"ifrHelp") {
        // The entry is copied and not reset: an ifrHelp without an about element is stored with
        // the previous entry's about text.
        entries_.emplace(entry_.helpId, entry_);
    } else if (n == u"ifrHelpData") {
        buildHelpTable();
    } else if (n == u"classifierDescription" && describedHelpId_) {
        // A description before any ifrHelpId gets no help record.
        typeHelp_.emplace(type_, *describedHelpId_);
    }
    text_.clear();
    ClassifierDescriptionHandler::endElement(uri, localname, qname);
}

void ConsoleClassifierDescriptionHandler::buildHelpTable()
{
    // These two types come from no description element here; emplace leaves a help id that a
    // description has already given for the same type.
    typeHelp_.emplace(0xFFFFFFFFu, L"wifi_ap");
    typeHelp_.emplace(0xFFFFFFFEu, L"wifi_adhoc");
    for (const auto& [type, helpId] : typeHelp_) {
        const auto entry = entries_.find(helpId);
        if (entry == entries_.end()) continue; // a help id without its entry gives no record
        ClassifierHelp record;
        record.helpId = shared(entry->second.helpId);
        record.about = shared(entry->second.about);
        record.action = shared(entry->second.action);
        record.imageFile = shared(entry->second.imageFile);
        help_.emplace(type, record);
    }
}

// The exception leaves the parse at once. If that happens before ifrHelpData ends, buildHelpTable
// has not run and the help table gains nothing.
void ConsoleClassifierDescriptionHandler::fatalError(const xercesc::SAXParseException& e) { throw e; }
