#pragma once

#include <cstdint>

namespace orvex {

// A frequency range as the console names it.
class RfRange {
public:
    static constexpr int kNameLength = 32;

    RfRange();
    // At most 31 characters of name are kept; null gives an empty name.
    RfRange(int64_t low, int64_t high, const wchar_t* name);
    RfRange(const RfRange& other);
    RfRange& operator=(const RfRange& other);
    ~RfRange() = default;

    // Midpoint, the odd half dropped.
    int64_t centerFrequency() const { return (low + high) >> 1; }
    int64_t frequencySpan() const { return high - low; }

    int64_t low;                // lower edge, Hz
    int64_t high;               // upper edge, Hz
    wchar_t name[kNameLength];  // display name, always NUL-terminated

protected:
    void setName(const wchar_t* text);
};

} // namespace orvex
