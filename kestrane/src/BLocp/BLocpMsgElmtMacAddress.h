/*
 * Declares a payload element that holds six raw bytes, all zero until they are set or parsed.
 */
#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

#include <array>

// Element 1: a 6-byte device address, copied as it is.
class BLocpMsgElmtMacAddress : public BLocpMessageElement {
public:
    // Both the reported size and the least length the payload methods accept; a value above
    // address_'s size would make the copies overrun it.
    static constexpr std::size_t kPayloadSize = 6;

    BLocpMsgElmtMacAddress() : BLocpMessageElement(kMacAddress) {}

    void SetAddress(const uint8_t* address);
    void GetAddress(uint8_t* address) const;
    const std::array<uint8_t, 6>& Address() const { return address_; }

    std::size_t GetPayloadSize() const override { return kPayloadSize; }
    bool ParsePayload(const uint8_t* bytes, std::size_t length) override;
    bool WritePayload(uint8_t* out, std::size_t length) const override;

private:
    std::array<uint8_t, 6> address_{}; // bytes 0-5: the address
};
