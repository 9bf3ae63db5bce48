#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

class LocpTrace;

// Element 35: the options of a spectrum-measurement request; the request kind is in bits 5-7.
class BLocpMsgElmtSpecMsmtOpts : public BLocpMessageElement {
public:
    static constexpr std::size_t kPayloadSize = 1;
    // Request kinds.
    static constexpr int kChannelAirQuality = 0;
    static constexpr int kInterfererList = 2;

    // trace: where parsing notes odd bit layouts; may be null.
    explicit BLocpMsgElmtSpecMsmtOpts(LocpTrace* trace = nullptr)
        : BLocpMessageElement(kSpecMsmtOpts), trace_(trace)
    {
    }

    uint8_t GetOptionByte() const { return option_; }
    void SetOptionByte(uint8_t option) { option_ = option; }
    int GetRequestKind() const { return option_ >> 5; }
    // Keeps bits 0-4.
    void SetRequestKind(int kind) { option_ = static_cast<uint8_t>((option_ & 0x1F) | ((kind & 7) << 5)); }

    std::size_t GetPayloadSize() const override { return kPayloadSize; }
    bool ParsePayload(const uint8_t* bytes, std::size_t length) override;
    bool WritePayload(uint8_t* out, std::size_t length) const override;

private:
    LocpTrace* trace_;
    uint8_t option_ = 0; // byte 0: request kind in bits 5-7, bits 0-4 reserved
};
