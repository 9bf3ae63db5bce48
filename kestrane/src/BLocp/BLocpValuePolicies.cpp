/*
 * Translates one interferer or BSS record into the numbers a LOCP message carries. The category
 * comes from a table filled at construction, the band and channel mask from the record and the
 * console's monitored channels, and the ages from the wall clock. No state is kept between calls,
 * so a result depends only on the arguments, the console and the clock. A null record does not
 * raise an error but gives a fixed or neutral result.
 */
#include "kestrane/src/BLocp/BLocpValuePolicies.h"

#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpConsole.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "kestrane/src/snmp/SnmpBss.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <algorithm>
#include <string>

namespace {

// Channel short names and their bits, searched in this order. 2.4 GHz and 5 GHz channels share
// bits 0 to 13; the band byte tells them apart.
struct ChannelBitRow {
    const wchar_t* name;
    int bit;
};
constexpr ChannelBitRow kChannelBits[] = {
    {L"1", 0},    {L"2", 1},    {L"3", 2},    {L"4", 3},    {L"5", 4},    {L"6", 5},    {L"7", 6},
    {L"8", 7},    {L"9", 8},    {L"10", 9},   {L"11", 10},  {L"12", 11},  {L"13", 12},  {L"14", 13},
    {L"34", 0},   {L"36", 1},   {L"38", 2},   {L"40", 3},   {L"42", 4},   {L"44", 5},   {L"48", 6},
    {L"52", 7},   {L"56", 8},   {L"60", 9},   {L"64", 10},  {L"100", 11}, {L"104", 12}, {L"108", 13},
    {L"112", 14}, {L"116", 15}, {L"120", 16}, {L"124", 17}, {L"128", 18}, {L"132", 19}, {L"136", 20},
    {L"140", 21}, {L"149", 22}, {L"153", 23}, {L"157", 24}, {L"161", 25}, {L"165", 26}, {L"169", 27},
};

// The catalogue's fixed bands: the 2.4 GHz band, then the 5 GHz bands in the order tested.
constexpr const wchar_t* kBand24 = L"12345678-1234-5678-9012-123456789014";
constexpr const wchar_t* kBands5[] = {
    L"12345678-1234-5678-9012-123456789015",
    L"12345678-1234-5678-9012-123456789016",
    L"12345678-1234-5678-9012-123456789018",
    L"12345678-1234-5678-9012-123456789019",
};

struct Range {
    int64_t start = 0;
    int64_t end = 0;
    bool Contains(int64_t hz) const { return start <= hz && hz <= end; }
};

// The record's own count may differ from the number of ids it holds; the smaller one bounds the
// indexing, and a negative count becomes 0. A count of 5 with 3 ids gives 3.
int ChannelCount(const SnmpInterferer& interferer)
{
    return std::max(0, std::min(interferer.channelCount, static_cast<int>(interferer.channels.size())));
}

} // namespace

BLocpValuePolicies::BLocpValuePolicies(LocpConsole& console, LocpTrace& trace, LocpClock& clock)
    : console_(console), trace_(trace), clock_(clock)
{
    const std::pair<int32_t, int32_t> table[] = {{0, 1},  {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 6},
                                                 {6, 8},  {7, 9},   {-5, 10}, {8, 11},  {9, 12},  {10, 13},
                                                 {11, 14}, {12, 15}, {13, 16}, {14, 17}, {15, 18}};
    categories_.insert(std::begin(table), std::end(table));
}

// Leaves locpCategory untouched when the id has no entry, so callers must look at the result
// before using it.
bool BLocpValuePolicies::FindLocpCategory(int libraryCategory, int& locpCategory) const
{
    const auto found = categories_.find(libraryCategory);
    if (found == categories_.end()) {
        trace_.Printf("WARNING:  Could not map BV device category id %d to a LOCP device category.  \n",
                      libraryCategory);
        return false;
    }
    locpCategory = found->second;
    return true;
}

// The fallback 9 is also what library category 7 maps to, so a caller that must tell the two apart
// needs FindLocpCategory.
int BLocpValuePolicies::GetLocpCategory(int libraryCategory) const
{
    int locp = kUnmappedCategory;
    return FindLocpCategory(libraryCategory, locp) ? locp : kUnmappedCategory;
}

uint8_t BLocpValuePolicies::GetBand(const SnmpInterferer* interferer) const
{
    if (!interferer)
        return 0;
    // A centre frequency inside either range settles the band without asking the console: 2437000
    // gives 1, 5180000 gives 2. A missing value or one outside both ranges falls through to the
    // channel lookup.
    if (interferer->centerFrequencyKhz) {
        const int64_t khz = *interferer->centerFrequencyKhz;
        if (khz >= 2400000 && khz <= 2500000)
            return 1;
        if (khz >= 4940000 && khz <= 5850000)
            return 2;
    }
    if (ChannelCount(*interferer) == 0)
        return 0;
    // Only the first channel decides the band, even when the record lists several.
    const auto channel = console_.FindMonitoredChannel(interferer->channels[0]);
    if (!channel)
        return 0;
    Range band24;
    Range bands5[std::size(kBands5)];
    // All five ranges must be found before one is tested, so a single missing band gives 0 even
    // for a 2.4 GHz channel.
    if (!console_.FindBandRange(kBand24, band24.start, band24.end))
        return 0;
    for (std::size_t i = 0; i < std::size(kBands5); ++i)
        if (!console_.FindBandRange(kBands5[i], bands5[i].start, bands5[i].end))
            return 0;
    // The centre is tested, so a channel whose edge crosses a band limit still counts. A channel
    // from 2402000000 to 2422000000 Hz gives 2412000000.
    const int64_t center = channel->startHz + (channel->endHz - channel->startHz) / 2;
    if (band24.Contains(center))
        return 1;
    for (const Range& band : bands5)
        if (band.Contains(center))
            return 2;
    return 0;
}

int BLocpValuePolicies::ChannelBit(const std::wstring& leastName)
{
    for (const ChannelBitRow& row : kChannelBits)
        if (leastName == row.name)
            return row.bit;
    return -1;
}

uint32_t BLocpValuePolicies::GetChannelMask(const SnmpInterferer* interferer) const
{
    if (!interferer)
        return 0;
    uint32_t mask = 0;
    const int count = ChannelCount(*interferer);
    for (int i = 0; i < count; ++i) {
        const auto channel = console_.FindMonitoredChannel(interferer->channels[static_cast<std::size_t>(i)]);
        if (!channel)
            continue;
        // Channels named "1", "6" and "11" set bits 0, 5 and 10, which makes the mask 0x421. A
        // name without a bit adds nothing.
        const int bit = ChannelBit(channel->leastName);
        if (bit >= 0)
            mask |= 1u << bit;
    }
    return mask;
}

// Status times are whole seconds, so the reference is the middle of the second. With the clock at
// 10700 ms, status time 7 gives 10700 - 7500 = 3200. With useNow the result is 200, and at 10300
// ms it is 0 because the reference lies ahead.
uint32_t BLocpValuePolicies::GetAgeMsFromStatusTime(uint32_t statusTime, bool useNow) const
{
    const int64_t nowMs = clock_.WallMs();
    const int64_t nowSeconds = nowMs / 1000;
    const int64_t reference = (useNow ? nowSeconds : static_cast<int64_t>(statusTime)) * 1000 + 500;
    const int64_t now = nowSeconds * 1000 + nowMs % 1000;
    return now >= reference ? static_cast<uint32_t>(now - reference) : 0;
}

uint32_t BLocpValuePolicies::GetAgeMs(const SnmpInterferer* interferer, bool useNow) const
{
    return interferer ? GetAgeMsFromStatusTime(interferer->statusTime, useNow) : 0;
}

uint32_t BLocpValuePolicies::GetAgeMs(const SnmpBss* bss, bool useNow) const
{
    return bss ? GetAgeMsFromStatusTime(bss->statusTime, useNow) : 0;
}

bool BLocpValuePolicies::MakeLocpDeviceAddress(const SnmpInterferer* interferer, uint32_t timeBase,
                                               uint8_t* out) const
{
    if (!out)
        return false;
    // A null interferer still yields an address, built from source index -1 and instance 0; only a
    // null out fails.
    const int32_t sourceIndex = interferer ? interferer->sourceIndex : -1;
    const uint32_t instanceId = interferer ? interferer->instanceId : 0;
    // The low 21 bits hold the instance id and the source index starts at bit 21. Source 1,
    // instance 5 and time base 0x010203 give 0x010203200005, stored as 05 00 20 03 02 01.
    const int32_t low = static_cast<int32_t>((static_cast<uint32_t>(sourceIndex) << 21) | (instanceId & 0x1FFFFF));
    const uint64_t value =
        static_cast<uint64_t>(static_cast<int64_t>(low)) | (static_cast<uint64_t>(timeBase & 0xFFFFFF) << 24);
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

bool BLocpValuePolicies::MakeLocpDeviceAddressFromInitTime(const SnmpInterferer* interferer, uint8_t* out) const
{
    const auto analysis = console_.GetAnalysis();
    // Only the low 24 bits of the time base reach the address, so this narrowing drops nothing
    // that is used.
    const uint32_t timeBase = analysis ? static_cast<uint32_t>(analysis->GetInitTime()) : 0;
    return MakeLocpDeviceAddress(interferer, timeBase, out);
}
