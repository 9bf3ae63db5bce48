#pragma once

#include <cstdint>

namespace qeb {

class CardAccess;
class QebSensorLog;

// Reads the sensor chip's version through the card driver, recovering the card from an
// electrostatic discharge (all register bits set) a bounded number of times.
class ZUrNCardDetector {
public:
    static constexpr uint32_t esdVersion = 0xFFFFFFFF;
    static constexpr uint32_t signature = 0x87654321;
    static constexpr uint32_t offsetVersion = 0;
    static constexpr uint32_t offsetSignature = 0x24;
    static constexpr uint32_t offsetControl = 0x28;
    static constexpr uint32_t controlFix = 0x03000003;
    static constexpr unsigned maxAttempts = 10;

    // The last version read, 0 on failure; firstVersion receives the first one read.
    static uint32_t detectZUrNCard(CardAccess& card, QebSensorLog* log, uint32_t* firstVersion = nullptr);
    // The version from a mapped register block: the version, 0 or all ones.
    static uint32_t checkChipVersion(CardAccess& card, QebSensorLog* log);
    // True when the first reading is all ones.
    static bool isCardInEsd(CardAccess& card, QebSensorLog* log);
    // The chip generation (bits 31-16).
    static uint32_t generation(uint32_t version) { return version >> 16; }
};

} // namespace qeb
