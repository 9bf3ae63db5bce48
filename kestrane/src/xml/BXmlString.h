#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>
#include <string_view>

// A name or value in the XML library's UTF-16 form, converted through the text codec. Made from
// a narrow (ASCII) element name or from a wide value; holds its own copy either way.
class BXmlString {
public:
    explicit BXmlString(const char* narrow);
    explicit BXmlString(std::wstring_view wide);

    const XMLCh* c_str() const { return text_.c_str(); }
    const std::u16string& str() const { return text_; }

    // The library's UTF-16 text as a wide string; empty for null.
    static std::wstring ToWide(const XMLCh* text);

private:
    std::u16string text_;
};
