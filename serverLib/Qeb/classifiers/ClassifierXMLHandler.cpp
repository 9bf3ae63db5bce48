/*
 * Turns the element texts of the contents file into template versions. Text gathers between a
 * start tag and the next end tag, and endElement picks the target field by the element's name. The
 * fields carry over from one element to the next, so the order in the file matters: compatibility
 * has to come before minor, and type and minor before the end of their classifier.
 */
#include "serverLib/Qeb/classifiers/ClassifierXMLHandler.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <xercesc/sax/SAXParseException.hpp>

#include <string_view>

ClassifierXMLHandler::ClassifierXMLHandler(const ClassifierSet::Map& templates, qeb::QebSensorLog* log)
    : templates_(templates), log_(log)
{
}

long long ClassifierXMLHandler::decimal(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long v = 0;
    // Digits past 2^40 are read but no longer added, which keeps the value from overflowing.
    // Reading ends at the first other character, so " -12abc" gives -12.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (v < (1ll << 40))
            v = v * 10 + (text[i] - u'0');
    return negative ? -v : v;
}

void ClassifierXMLHandler::startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&)
{
    // A nested start tag drops the parent's text so far, so what counts is the text after the
    // latest start tag.
    text_.clear();
    collecting_ = true;
}

void ClassifierXMLHandler::characters(const XMLCh* chars, const XMLSize_t length)
{
    // The parser may deliver one text in several pieces, hence the append. White space after an
    // end tag is ignored.
    if (collecting_)
        text_.append(chars, length);
}

void ClassifierXMLHandler::endElement(const XMLCh*, const XMLCh* localname, const XMLCh*)
{
    const std::u16string_view name(localname);
    const auto value = static_cast<uint32_t>(decimal(text_));
    if (name == u"compatibility") {
        compatibility_ = value;
    } else if (name == u"type") {
        type_ = value;
    } else if (name == u"major") {
        major_ = static_cast<int>(decimal(text_));
    } else if (name == u"minor") {
        // The compatibility goes into the upper 16 bits: 3 with a minor of 5 gives 196613.
        version_ = (compatibility_ << 16) + value;
    } else if (name == u"classifier" && !templates_.empty()) {
        // A type without a template in the map is skipped.
        auto it = templates_.find(type_);
        if (it != templates_.end())
            it->second->version = version_;
    }
    collecting_ = false;
    text_.clear();
}

void ClassifierXMLHandler::fatalError(const xercesc::SAXParseException& e)
{
    const std::u16string_view message(e.getMessage());
    // The length is passed in bytes, two for each UTF-16 unit.
    const std::wstring text = common::TextCodec::fromUtf16le(message.data(), message.size() * 2);
    qeb::QebLog::write(log_, qeb::QEB_WARNING, 0, L"XML parse error: %ls at line %d", text.c_str(),
                       static_cast<int>(e.getLineNumber()));
    throw e; // ends the parse; the reader reports it
}
