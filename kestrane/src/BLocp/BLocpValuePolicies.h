#pragma once

#include <cstdint>
#include <map>
#include <string>

class LocpClock;
class LocpConsole;
class LocpTrace;
struct SnmpBss;
struct SnmpInterferer;

// Turns the analysis library's view of a device into what LOCP elements carry: the LOCP device
// category, the band byte, the channel mask, the age in milliseconds and the 6-byte device
// address that stands for an interferer. Read-only after construction.
class BLocpValuePolicies {
public:
    static constexpr int kUnmappedCategory = 9;

    BLocpValuePolicies(LocpConsole& console, LocpTrace& trace, LocpClock& clock);
    virtual ~BLocpValuePolicies() = default;

    // The mapped LOCP category, or 9 (with a warning).
    int GetLocpCategory(int libraryCategory) const;
    bool FindLocpCategory(int libraryCategory, int& locpCategory) const;
    // 0 none, 1 the 2.4 GHz band, 2 a 5 GHz band.
    uint8_t GetBand(const SnmpInterferer* interferer) const;
    uint32_t GetChannelMask(const SnmpInterferer* interferer) const;
    // Milliseconds since the record's status time (0 for a time to come); with useNow the
    // reference is the current second, so the age is below 500 ms.
    uint32_t GetAgeMs(const SnmpInterferer* interferer, bool useNow) const;
    uint32_t GetAgeMs(const SnmpBss* bss, bool useNow) const;
    uint32_t GetAgeMsFromStatusTime(uint32_t statusTime, bool useNow) const;
    // Instance id, source index and time base folded into 6 bytes, least significant first.
    bool MakeLocpDeviceAddress(const SnmpInterferer* interferer, uint32_t timeBase, uint8_t* out) const;
    // The same with the analysis library's init time as time base (0 without a library).
    bool MakeLocpDeviceAddressFromInitTime(const SnmpInterferer* interferer, uint8_t* out) const;

    // The bit of a channel's short name in the channel mask; -1 when it has none.
    static int ChannelBit(const std::wstring& leastName);

private:
    LocpConsole& console_;
    LocpTrace& trace_;
    LocpClock& clock_;
    std::map<int32_t, int32_t> categories_; // library category id to LOCP category
};
