/*
 * Carries a 16-bit entry count as a fixed three-byte element that can be both parsed and written.
 */
#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

// Element 6: the number of entries that follow.
class BLocpMsgElmtEntryCount : public BLocpMessageElement {
public:
    static constexpr std::size_t kPayloadSize = 3;

    BLocpMsgElmtEntryCount() : BLocpMessageElement(kEntryCount) {}

    uint16_t GetCount() const { return count_; }
    // The count is not derived from the message's elements, so the caller has to keep the two in
    // step.
    void SetCount(uint16_t count) { count_ = count; }

    std::size_t GetPayloadSize() const override { return kPayloadSize; }
    bool ParsePayload(const uint8_t* bytes, std::size_t length) override;
    bool WritePayload(uint8_t* out, std::size_t length) const override;

private:
    uint16_t count_ = 0; // bytes 0-1: the count; byte 2: 0
};
