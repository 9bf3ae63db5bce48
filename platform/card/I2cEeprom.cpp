/*
 * Emulates a serial EEPROM behind a window of registers, optionally preloaded with a checksummed
 * calibration record. Register writes set up address, data and control; setting bit 0 of the start
 * register then makes run() move the bytes between data_ and the data registers before write()
 * returns.
 */
#include "platform/card/I2cEeprom.h"

#include <cstring>

namespace platform {

namespace {
constexpr uint32_t kProtect = 0, kStart = 1, kControl = 2, kStatus = 3, kAddress = 4, kData = 5;
constexpr uint32_t kRecord = 288;  // the checked part of the calibration record
constexpr uint32_t kCheckedUnits = 5;
}  // namespace

uint16_t I2cEeprom::fcs16(const uint8_t* p, uint32_t n) {
    uint16_t fcs = 0xFFFF;
    while (n--) {
        fcs ^= *p++;
        for (int b = 0; b < 8; ++b)
            fcs = (fcs & 1) ? (fcs >> 1) ^ 0x8408 : fcs >> 1;
    }
    return fcs;
}

I2cEeprom::I2cEeprom(bool calibrated, uint8_t pcbType) {
    std::memset(data_, 0xFF, sizeof data_);
    regs_[kProtect] = 1;
    if (!calibrated)
        return;
    uint8_t* r = data_ + kRecord;
    std::memset(r, 0, kCheckedUnits * 16);
    r[0] = 6;                 // calibration version
    r[1] = kCheckedUnits;     // checked length in 16-byte units
    std::memcpy(r + 2, kSerial, 6);
    const uint32_t date = 20260101;
    for (int k = 0; k < 4; ++k)
        r[8 + k] = static_cast<uint8_t>(date >> (24 - 8 * k));  // big-endian
    r[12] = 3;                // radio type: tri-band
    r[13] = 1;                // hardware revision bytes
    r[14] = 2;
    r[15] = pcbType;
    // Reference values and corrections stay 0: a nominal radio.
    const uint32_t n = kCheckedUnits * 16 - 2;
    // With n at 78, the complemented checksum of bytes 0 to 77 fills the last two, so every other
    // field must be set first.
    uint16_t fcs = static_cast<uint16_t>(~fcs16(r, n));
    r[n] = static_cast<uint8_t>(fcs);
    r[n + 1] = static_cast<uint8_t>(fcs >> 8);
}

uint32_t I2cEeprom::read(uint32_t word) const {
    // Words below kFirstWord wrap to large values, so one comparison rejects both sides.
    uint32_t w = word - kFirstWord;
    return w < kWords ? regs_[w] : 0;
}

void I2cEeprom::write(uint32_t word, uint32_t value) {
    uint32_t w = word - kFirstWord;
    if (w >= kWords)
        return;
    regs_[w] = value;
    if (w == kStart && (value & 1))
        run();
}

void I2cEeprom::run() {
    const uint32_t a = regs_[kAddress] >> 16;
    // The upper byte less 0x50 picks a 256-byte page: 0x5120 gives 0x120, the record's start.
    const uint32_t address = ((((a >> 8) - 0x50) & 0xFF) << 8 | (a & 0xFF)) % kBytes;
    const uint32_t ctrl = regs_[kControl];
    regs_[kStart] = 0;
    regs_[kStatus] = 0;
    if ((ctrl & ~0x1Fu) == 0x1A400) {
        uint32_t n = ctrl & 0x1F;
        // Stops at 16 bytes, all that four data registers hold; byte 5 lands in bits 8 to 15 of
        // the second.
        for (uint32_t k = 0; k < n && k < 16; ++k) {
            uint32_t& d = regs_[kData + k / 4];
            uint32_t shift = 8 * (k % 4);
            d = (d & ~(0xFFu << shift)) | uint32_t(data_[(address + k) % kBytes]) << shift;
        }
        return;
    }
    // The upper field is 0xD00 plus a count of 1 to 16; nothing is stored until the protect
    // register, 1 after construction, is cleared.
    if ((ctrl & 0x1F) == 0 && (ctrl >> 5) > 0xD00 && (ctrl >> 5) <= 0xD10 && regs_[kProtect] == 0) {
        uint32_t n = (ctrl >> 5) - 0xD00;
        for (uint32_t k = 0; k < n; ++k)
            data_[(address + k) % kBytes] = static_cast<uint8_t>(regs_[kData + k / 4] >> (8 * (k % 4)));
    }
}

}  // namespace platform
