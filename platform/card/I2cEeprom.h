#pragma once

#include <cstdint>

namespace platform {

// The card's 512-byte calibration EEPROM behind its I2C block (register words 896..905).
// Word 896 write protect (0 allows writes), 897 start (1 runs the transfer at once), 898
// transfer control (read: 0x1A400 + bytes; write: (bytes + 0xD00) << 5; at most 16 bytes),
// 899 status (0: available and done), 900 address ((0x50 + address bits 8 and up) << 8 +
// address bits 0-7, in the upper 16 bits), 901.. data, four bytes a word, little-endian.
class I2cEeprom {
public:
    static constexpr uint32_t kFirstWord = 896;
    static constexpr uint32_t kWords = 16;
    static constexpr uint32_t kBytes = 512;
    // The serial number of the calibration record, in the form 02 01 00 + three bytes that the
    // sensor's serial display decodes; it is also the sensor's MAC, so byte 0 keeps the address
    // locally administered and unicast.
    static constexpr uint8_t kSerial[6] = {0x02, 0x01, 0x00, 0x4B, 0x53, 0x01};

    // A blank part, or one holding a valid calibration record (version 6, tri-band radio).
    I2cEeprom(bool calibrated, uint8_t pcbType);

    uint32_t read(uint32_t word) const;
    void write(uint32_t word, uint32_t value);
    uint8_t byteAt(uint32_t address) const { return data_[address % kBytes]; }

    // The FCS-16 of RFC 1662 over `n` bytes (initial value 0xFFFF, not complemented).
    static uint16_t fcs16(const uint8_t* p, uint32_t n);

private:
    void run();

    uint8_t data_[kBytes];
    uint32_t regs_[kWords] = {};
};

}  // namespace platform
