/*
 * Drives the simulated card's EEPROM through card registers and checks what comes back. Both
 * helpers load the address word, then a control word holding the byte count, and write the start
 * register last; a write fills the data words beforehand, a read collects them afterwards. Each
 * test builds its own card, so nothing written carries over.
 */
#include "platform/card/I2cEeprom.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/SimulatedCard.h"

using platform::CardOptions;
using platform::I2cEeprom;
using platform::SimulatedCard;
namespace reg = platform::cardreg;

namespace {

uint32_t wordAt(uint32_t index) { return index * 4; }

// Reads like the radio's EEPROM code: 16-byte chunks through address, control and start.
std::vector<uint8_t> readEeprom(SimulatedCard& card, uint32_t address, uint32_t n) {
    std::vector<uint8_t> out;
    while (n > 0) {
        uint32_t chunk = n < 16 ? n : 16;
        EXPECT_EQ(card.read32(wordAt(899)) & 122, 0u);
        // The address bits above the low byte go into the device address: 0x110 gives device 0x51
        // and offset 0x10, so the word is 0x51100000.
        card.write32(wordAt(900), ((0x50 + (address >> 8)) << 8 | (address & 0xFF)) << 16);
        card.write32(wordAt(898), 0x1A400 + chunk);
        card.write32(wordAt(897), 1);
        EXPECT_EQ(card.read32(wordAt(899)) & 26, 0u);
        for (uint32_t k = 0; k < chunk; ++k)
            out.push_back(static_cast<uint8_t>(card.read32(wordAt(901 + k / 4)) >> (8 * (k % 4))));
        address += chunk;
        n -= chunk;
    }
    return out;
}

void writePage(SimulatedCard& card, uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint32_t w = 0; w < 4; ++w) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4 && 4 * w + k < bytes.size(); ++k)
            v |= uint32_t(bytes[4 * w + k]) << (8 * k);
        card.write32(wordAt(901 + w), v);
    }
    card.write32(wordAt(900), ((0x50 + (address >> 8)) << 8 | (address & 0xFF)) << 16);
    // The count sits five bits up here but at the bottom in a read: 16 bytes give 0x1A200, against
    // 0x1A410 there.
    card.write32(wordAt(898), (static_cast<uint32_t>(bytes.size()) + 0xD00) << 5);
    card.write32(wordAt(897), 1);
}

TEST(I2cEepromTest, FcsMatchesTheRfc1662CheckValue) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(static_cast<uint16_t>(~I2cEeprom::fcs16(text, 9)), 0x906E);
}

TEST(I2cEepromTest, HoldsAValidCalibrationRecord) {
    CardOptions o;
    o.virtualClock = true;
    o.pcbType = 10;
    SimulatedCard card(o);
    auto rec = readEeprom(card, 0, 512);
    ASSERT_EQ(rec.size(), 512u);
    EXPECT_EQ(rec[288], 6);   // version
    EXPECT_EQ(rec[300], 3);   // tri-band radio
    EXPECT_EQ(rec[303], 10);  // PCB type
    uint32_t checked = rec[289] * 16u;
    ASSERT_GE(checked, 16u);
    // The record starts at 288, so 14 blocks of 16 bytes end exactly at 512; more would run the
    // checksum past the buffer.
    ASSERT_LE(checked, 14u * 16);
    // Running the FCS over data followed by its complemented FCS leaves this fixed remainder.
    EXPECT_EQ(I2cEeprom::fcs16(&rec[288], checked), 0xF0B8);
}

TEST(I2cEepromTest, WritesNeedTheProtectCleared) {
    CardOptions o;
    o.virtualClock = true;
    SimulatedCard card(o);
    std::vector<uint8_t> page = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    writePage(card, 0x110, page);
    // Register 896 is still untouched, so the page must not have landed.
    EXPECT_NE(readEeprom(card, 0x110, 16), page);
    card.write32(wordAt(896), 0);
    writePage(card, 0x110, page);
    card.write32(wordAt(896), 1);
    EXPECT_EQ(readEeprom(card, 0x110, 16), page);
    EXPECT_EQ(card.eepromByte(0x11F), 16);
}

TEST(I2cEepromTest, UncalibratedCardIsBlank) {
    CardOptions o;
    o.virtualClock = true;
    o.calibrated = false;
    SimulatedCard card(o);
    EXPECT_EQ(readEeprom(card, 288, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

}  // namespace
