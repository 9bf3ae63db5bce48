/*
 * Converts between narrow names, wide strings and the XML library's UTF-16 text. Wide text passes
 * through the codec as little-endian bytes, which are joined into or split from 16-bit units here.
 */
#include "kestrane/src/xml/BXmlString.h"

#include "common/TextCodec.h"

#include <cstdint>
#include <xercesc/util/XMLString.hpp>

static_assert(sizeof(XMLCh) == 2, "the XML library's characters are UTF-16 code units");

BXmlString::BXmlString(const char* narrow) {
    if (narrow) {
        const std::string_view name(narrow);
        text_.reserve(name.size());
        // The unsigned type prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        for (unsigned char c : name) {
            text_.push_back(static_cast<char16_t>(c));
        }
    }
}

BXmlString::BXmlString(std::wstring_view wide) {
    const std::string bytes = common::TextCodec::toUtf16le(wide);
    text_.reserve(bytes.size() / 2);
    // Low byte first, so AC 4E gives 0x4EAC. The bound i + 1 ignores an odd last byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(bytes[i]);
        const auto hi = static_cast<std::uint8_t>(bytes[i + 1]);
        text_.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
}

std::wstring BXmlString::ToWide(const XMLCh* text) {
    if (!text) {
        return {};
    }
    const XMLSize_t length = xercesc::XMLString::stringLen(text);
    std::string bytes;
    bytes.reserve(length * 2);
    for (XMLSize_t i = 0; i < length; ++i) {
        // Splits in the same low-first order: 0x4EAC goes out as AC 4E.
        const auto unit = static_cast<std::uint16_t>(text[i]);
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return common::TextCodec::fromUtf16le(bytes.data(), bytes.size());
}
