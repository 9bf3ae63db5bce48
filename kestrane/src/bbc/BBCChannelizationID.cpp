/*
 * Parses, compares and formats 16-byte ids. Parsing and copying both end in RebuildText, so the
 * text always matches the bytes and is lower case. That matters because BBCManager uses this text
 * as its map key: two spellings of one id that differ in letter case must lead to the same entry.
 */
#include "kestrane/src/bbc/BBCChannelizationID.h"

#include <cwchar>

namespace {

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads count hex digits at text[at]; false when the text is too short or a digit is not hex.
bool readHex(const std::wstring& text, std::size_t at, std::size_t count, std::uint32_t& out) {
    if (at + count > text.size()) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = hexValue(text[at + i]);
        if (digit < 0) return false;
        // Each digit moves the earlier ones up four bits: "1a" gives 1, then 1 * 16 + 10 = 26.
        // Eight digits just fill the 32 bits, so count must not exceed 8.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    out = value;
    return true;
}

bool dashAt(const std::wstring& text, std::size_t at) { return at < text.size() && text[at] == L'-'; }

} // namespace

// The text is built for the null id too; the parsing constructors delegate here, so a failed Parse
// still leaves a valid text.
BBCChannelizationID::BBCChannelizationID() { RebuildText(); }

BBCChannelizationID::BBCChannelizationID(const std::wstring& text) : BBCChannelizationID() { Parse(text); }

BBCChannelizationID::BBCChannelizationID(const wchar_t* text) : BBCChannelizationID() { Parse(text); }

BBCChannelizationID::BBCChannelizationID(const BBCChannelizationID& other)
    : data1_(other.data1_), data2_(other.data2_), data3_(other.data3_), data4_(other.data4_) {
    RebuildText();
}

BBCChannelizationID& BBCChannelizationID::operator=(const BBCChannelizationID& other) {
    data1_ = other.data1_;
    data2_ = other.data2_;
    data3_ = other.data3_;
    data4_ = other.data4_;
    RebuildText();
    return *this;
}

bool BBCChannelizationID::Parse(const wchar_t* text) { return text != nullptr && Parse(std::wstring(text)); }

bool BBCChannelizationID::Parse(const std::wstring& text) {
    std::uint32_t first = 0, second = 0, third = 0;
    // Everything is read into locals and stored only after the whole text has passed, which keeps
    // the id unchanged on failure.
    std::array<std::uint8_t, 8> bytes{};
    std::size_t at = 0;
    if (!readHex(text, at, 8, first) || !dashAt(text, at + 8)) return false;
    // Skips eight digits and the dash; the groups start at positions 0, 9, 14, 19 and 24.
    at += 9;
    if (!readHex(text, at, 4, second) || !dashAt(text, at + 4)) return false;
    at += 5;
    if (!readHex(text, at, 4, third) || !dashAt(text, at + 4)) return false;
    at += 5;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint32_t byte = 0;
        if (!readHex(text, at, 2, byte)) return false;
        bytes[i] = static_cast<std::uint8_t>(byte);
        at += 2;
        // The fourth group is the first two bytes, so the last dash is expected after byte index
        // 1, at position 23.
        if (i == 1) {
            if (!dashAt(text, at)) return false;
            ++at;
        }
    }
    data1_ = first;
    data2_ = static_cast<std::uint16_t>(second);
    data3_ = static_cast<std::uint16_t>(third);
    data4_ = bytes;
    RebuildText();
    return true;
}

bool BBCChannelizationID::IsNull() const {
    if (data1_ != 0 || data2_ != 0 || data3_ != 0) return false;
    for (std::uint8_t b : data4_) {
        if (b != 0) return false;
    }
    return true;
}

bool BBCChannelizationID::operator==(const BBCChannelizationID& other) const {
    return data1_ == other.data1_ && data2_ == other.data2_ && data3_ == other.data3_ && data4_ == other.data4_;
}

void BBCChannelizationID::RebuildText() {
    // The text takes 36 characters and a terminator, 37 of the 40 places.
    wchar_t buffer[40];
    std::swprintf(buffer, 40, L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1_, data2_, data3_,
                  data4_[0], data4_[1], data4_[2], data4_[3], data4_[4], data4_[5], data4_[6], data4_[7]);
    text_ = buffer;
}
