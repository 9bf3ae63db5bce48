#pragma once

#include <cstdint>
#include <string>

// How a 6-byte hardware serial number is printed (sensor information, capture-file properties).
class SerialNumberText {
public:
    // "%06d", an 8-digit hex text with its check byte, "SN: LLLYYWWSSSS", or "<Error>".
    static std::string format(const uint8_t serial[6]);
    // Appends the printed form, at most 100 characters, to text.
    static void append(const uint8_t serial[6], std::wstring& text);
    // The complement of the CRC-8 (reflected polynomial 0x07, initial 0xFF) of the bytes.
    static uint8_t checkByte(const uint8_t* bytes, size_t n);
};
