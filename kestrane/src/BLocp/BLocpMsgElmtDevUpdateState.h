#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

class LocpTrace;

// Element 34: a device's state (down, new, updated) and its age in milliseconds.
class BLocpMsgElmtDevUpdateState : public BLocpMessageElement {
public:
    static constexpr std::size_t kPayloadSize = 5;
    // State bytes as sent: state in bits 5-7.
    static constexpr uint8_t kDown = 0x00;
    static constexpr uint8_t kNew = 0x20;
    static constexpr uint8_t kUpdated = 0x40;

    // trace: where parsing notes odd bit layouts; may be null.
    explicit BLocpMsgElmtDevUpdateState(LocpTrace* trace = nullptr)
        : BLocpMessageElement(kDevUpdateState), trace_(trace)
    {
    }

    uint8_t GetStateByte() const { return stateByte_; }
    void SetStateByte(uint8_t state) { stateByte_ = state; }
    uint32_t GetValue() const { return value_; }
    void SetValue(uint32_t value) { value_ = value; }

    std::size_t GetPayloadSize() const override { return kPayloadSize; }
    bool ParsePayload(const uint8_t* bytes, std::size_t length) override;
    bool WritePayload(uint8_t* out, std::size_t length) const override;

private:
    LocpTrace* trace_;
    uint8_t stateByte_ = 0xA0; // byte 0: state in bits 5-7, bits 0-4 reserved
    uint32_t value_ = 0;       // bytes 1-4: age in milliseconds
};
