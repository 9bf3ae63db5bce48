/*
 * Turns a 6-byte serial number into text, with the leading bytes choosing between decimal,
 * hexadecimal with a check byte, and a base-36 form. append widens what format returns, and
 * checkByte serves the hexadecimal form.
 */
#include "serverLib/Orvex/libsrc/streams/info/SerialNumberText.h"

#include <array>
#include <cstdio>

namespace {

const std::array<uint8_t, 256>& crcTable()
{
    // Built once, on first use; the language makes that initialization thread-safe.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint8_t c = static_cast<uint8_t>(i);
            // Bits leave at the low end, so the polynomial 0x07 is applied mirrored, as 0xE0.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? static_cast<uint8_t>((c >> 1) ^ 0xE0) : static_cast<uint8_t>(c >> 1);
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

uint8_t SerialNumberText::checkByte(const uint8_t* bytes, size_t n)
{
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < n; ++i)
        crc = crcTable()[crc ^ bytes[i]];
    return static_cast<uint8_t>(~crc);
}

std::string SerialNumberText::format(const uint8_t b[6])
{
    char text[32] = {};
    if (b[0] < 3) {
        if (b[0] != 2)
            return "<Error>";
        if (b[1] == 1 && b[2] == 0) {
            // The check byte covers all six bytes, though only the last three are printed.
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X", b[3], b[4], b[5], checkByte(b, 6));
            return text;
        }
        if (b[1] == 0 && b[2] == 0) {
            // Bytes 01 02 03 make 66051, padded to 066051.
            std::snprintf(text, sizeof text, "%06d", (b[3] << 16) | (b[4] << 8) | b[5]);
            return text;
        }
        return "<Error>";
    }
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    uint64_t n = 0;
    for (int i = 0; i < 6; ++i)
        n = (n << 8) | b[i];
    std::string out = "SN: ";
    out.resize(15, ' ');
    // Each remainder is the lowest digit left, so positions fill from right to left.
    for (int position : {14, 13, 12, 11}) {
        out[static_cast<size_t>(position)] = kDigits[n % 36];
        n /= 36;
    }
    const unsigned week = static_cast<unsigned>(n % 53) + 1;
    n /= 53;
    out[9] = static_cast<char>('0' + week / 10);
    out[10] = static_cast<char>('0' + week % 10);
    for (int position : {6, 5, 4}) {
        out[static_cast<size_t>(position)] = kDigits[n % 36];
        n /= 36;
    }
    // Six bytes leave n at most 67, so the year runs from 11 to 78 and both digits are decimal.
    const uint64_t year = n + 11;
    out[7] = kDigits[(year / 10) % 36];
    out[8] = kDigits[year % 10];
    return out;
}

void SerialNumberText::append(const uint8_t serial[6], std::wstring& text)
{
    const std::string narrow = format(serial);
    for (size_t i = 0; i < narrow.size() && i < 100; ++i)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(narrow[i])));
}
