/*
 * Pins down how TextCodec converts between wide text and UTF-16LE or UTF-8 bytes. Well-formed text
 * must survive a trip out and back unchanged, and a few outputs are also checked byte by byte, so
 * that two matching mistakes in encoder and decoder cannot cancel out. Malformed input must come
 * back with U+FFFD in place of what could not be read. The expected values rely on wchar_t holding
 * a whole code point, as it does on Linux.
 */
#include "common/TextCodec.h"

#include <gtest/gtest.h>

using common::TextCodec;

TEST(TextCodec, Utf16leRoundTripsEveryPlane) {
    const std::wstring text = L"A\u00e9\u4e2d\U0001F4E1z";
    // Five characters become six 16-bit units, since the one above U+FFFF takes two, hence 12
    // bytes.
    const std::string bytes = TextCodec::toUtf16le(text);
    // A, é, 中 one unit each; the antenna emoji a surrogate pair.
    ASSERT_EQ(bytes.size(), 12u);
    // Little-endian order puts the low byte first, so U+0041 is stored as 41 00.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x41);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x00);
    // Bytes 6 and 7 are the fourth unit, the high surrogate. 0x1F4E1 - 0x10000 = 0xF4E1, whose
    // upper ten bits are 0x3D, giving 0xD83D, stored as 3D D8.
    EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0x3D);
    EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 0xD8);
    EXPECT_EQ(TextCodec::fromUtf16le(bytes.data(), bytes.size()), text);
}

TEST(TextCodec, Utf16leBadInputIsReplacedNotDropped) {
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // The explicit lengths matter: the byte strings contain zeros, and a std::string built from
    // the bare literal would stop at the first one. In the first case the unpaired surrogate costs
    // one U+FFFD and the letter after it is still decoded.
    const Case cases[] = {
        {std::string("\x00\xD8\x41\x00", 4), L"\uFFFD" L"A"},       // high surrogate then a letter
        {std::string("\x00\xDC", 2), L"\uFFFD"},                   // lone low surrogate
        {std::string("\x00\xD8", 2), L"\uFFFD"},                   // high surrogate at the end
        {std::string("\x41\x00\x42", 3), L"A"},                    // odd trailing byte ignored
        {std::string(), L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCodec::fromUtf16le(c.bytes.data(), c.bytes.size()), c.expected);
    }
    // Neither value can be written as a character escape, so both are cast: 0x110000 is one past
    // the last code point, and 0xD800 is a surrogate standing alone. Each must give U+FFFD, which
    // is FD FF in little-endian order.
    const std::wstring invalid{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800)};
    EXPECT_EQ(TextCodec::toUtf16le(invalid), std::string("\xFD\xFF\xFD\xFF", 4));
}

TEST(TextCodec, Utf8RoundTripsAndReplacesMalformed) {
    const std::wstring text = L"Varno Brisvane \u00b5W \U0001F4E1";
    EXPECT_EQ(TextCodec::fromUtf8(TextCodec::toUtf8(text)), text);
    // 0xE9 is 11 101001 in binary: the upper bits go into 0xC0 | 0x03 = 0xC3, the lower six into
    // 0x80 | 0x29 = 0xA9.
    EXPECT_EQ(TextCodec::toUtf8(L"\u00e9"), "\xC3\xA9");

    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    // In the overlong and surrogate cases each rejected byte gets its own U+FFFD, so two bytes
    // give two marks and three give three. The last case shows that decoding picks up again right
    // after a bad byte.
    const Case cases[] = {
        {"\xC3", L"\uFFFD"},                 // truncated sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},       // overlong slash
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"a\xFFz", L"a\uFFFDz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextCodec::fromUtf8(c.bytes), c.expected) << c.bytes;
    }
}
