#pragma once

#include <array>
#include <cstdint>
#include <string>

// The identity of a band, channel, channel plan or channel group: a 16-byte GUID with its
// canonical lower-case text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx". Default-constructed ids are
// null (all bytes zero).
class BBCChannelizationID {
public:
    BBCChannelizationID();
    // Parsed as by Parse; a malformed or null text leaves the null id.
    explicit BBCChannelizationID(const std::wstring& text);
    explicit BBCChannelizationID(const wchar_t* text);
    BBCChannelizationID(const BBCChannelizationID& other);
    BBCChannelizationID& operator=(const BBCChannelizationID& other);
    virtual ~BBCChannelizationID() = default;

    // Reads the 8-4-4-4-12 text form (hex digits of either case; whatever follows the last group
    // is not examined). False, with the id unchanged, when a group is short, a dash is missing or
    // a group holds a character that is not a hex digit.
    bool Parse(const std::wstring& text);
    bool Parse(const wchar_t* text);

    std::wstring GetText() const { return text_; }
    const std::wstring& Text() const { return text_; }
    bool IsNull() const;

    // The 16 bytes are compared, not the text.
    bool operator==(const BBCChannelizationID& other) const;
    bool operator!=(const BBCChannelizationID& other) const { return !(*this == other); }

private:
    void RebuildText();

    std::uint32_t data1_ = 0;                // first part
    std::uint16_t data2_ = 0;                // second part
    std::uint16_t data3_ = 0;                // third part
    std::array<std::uint8_t, 8> data4_{};    // the eight bytes
    std::wstring text_;                      // canonical text, rebuilt on every change
};
