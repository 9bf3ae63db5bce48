/*
 * Holds a fixed-size payload that derived classes fill in and WritePayload copies out unchanged;
 * the size is part of the type.
 */
#pragma once

#include "kestrane/src/BLocp/BLocpMessageElement.h"

#include <algorithm>
#include <array>

// An element the console only writes, held as its ready-to-send payload image of N bytes.
template <std::size_t N>
class BLocpImageElement : public BLocpMessageElement {
public:
    static constexpr std::size_t kPayloadSize = N;

    explicit BLocpImageElement(uint16_t type) : BLocpMessageElement(type) {}

    const std::array<uint8_t, N>& Image() const { return image_; }

    std::size_t GetPayloadSize() const override { return N; }
    // Refuses whatever it is given, since the element is write-only.
    bool ParsePayload(const uint8_t*, std::size_t) override { return false; }
    // A null or too short buffer fails with nothing written; bytes beyond N stay untouched.
    bool WritePayload(uint8_t* out, std::size_t length) const override
    {
        if (!out || length < N)
            return false;
        std::copy(image_.begin(), image_.end(), out);
        return true;
    }

protected:
    std::array<uint8_t, N> image_{};
};
