#pragma once

#include <cstdint>

namespace qeb {

// The plain values of an interferer event, kept together so that a record is cleared, or an extra
// transmitter's record filled from its main record, by copying one block.
struct InterfererFields {
    uint32_t eventType = 0;     // 1 up, 2 down, 3 update
    uint32_t instanceId = 0;    // the sensor's identity of this transmitter
    uint32_t groupId = 0;       // group reported together, else 0
    int32_t kindCode = -1;      // modulation, -1 when absent
    uint32_t templateId = 0;    // classifier template that recognised it
    uint32_t attr0 = 0;         // centre frequency
    uint32_t attr1 = 0;         // bandwidth
    uint32_t attr20a = 0;       // frequency range, low
    uint32_t attr20b = 0;       // frequency range, high
    float attr3 = 0.0f;         // PLL error
    float attr5 = 0.0f;         // duty cycle
    uint32_t attr6 = 0;         // pulses per second
    uint32_t attr9a = 0;        // frequency deviation, first value
    uint32_t attr9b = 0;        // frequency deviation, second value
    uint32_t attr10 = 0;        // symbol rate
    uint32_t attr11 = 0;        // bits per symbol
    uint32_t attr12 = 0;        // guard
    float attr13 = 0.0f;        // peak-to-average power ratio
    uint32_t attr15 = 0;        // period
    float txPower = 0.0f;       // power of this transmitter, dBm
    uint32_t txValue2 = 0;      // duration
    uint32_t txValue3 = 0;      // phase
    int32_t txValue4 = -1;      // transmitter type, -1 when absent
    uint32_t flaggedValue = 0;  // ISI value
    uint32_t flaggedState = 0;  // ISI state
    uint32_t networkAddrLen = 0; // bytes in networkAddr
    uint32_t block18Len = 0;    // bytes in block18
    uint32_t block21Len = 0;    // bytes in block21
    // The flags last, together: a record copies as one packed block.
    uint8_t hasTemplateId = 0;  // templateId present
    uint8_t hasAttr0 = 0;       // attr0 present
    uint8_t hasAttr1 = 0;       // attr1 present
    uint8_t hasAttr20 = 0;      // attr20a/b present
    uint8_t hasAttr3 = 0;       // attr3 present
    uint8_t hasAttr5 = 0;       // attr5 present
    uint8_t hasAttr6 = 0;       // attr6 present
    uint8_t hasAttr9a = 0;      // attr9a present
    uint8_t hasAttr9b = 0;      // attr9b present
    uint8_t hasAttr10 = 0;      // attr10 present
    uint8_t hasAttr11 = 0;      // attr11 present
    uint8_t hasAttr12 = 0;      // attr12 present
    uint8_t hasAttr13 = 0;      // attr13 present
    uint8_t hasAttr15 = 0;      // attr15 present
    uint8_t hasTxPower = 0;     // txPower present
    uint8_t hasTxValue2 = 0;    // txValue2 present
    uint8_t hasTxValue3 = 0;    // txValue3 present
    uint8_t hasChannelMap = 0;  // the message carried a channel set
};

} // namespace qeb
