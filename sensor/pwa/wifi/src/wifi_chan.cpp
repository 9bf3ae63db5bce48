/*
 * Builds a table of 802.11 channel centres in kHz, each with flag bits, and matches a measured
 * centre frequency against it. The table is made on first use, pruned once so that 40 MHz bits
 * stay only where both halves exist, and then shared unchanged by the lookups. A match returns the
 * nominal centre, or 0 for none.
 */
#include "sensor/pwa/wifi/src/wifi_chan.h"

#include <algorithm>
#include <vector>

namespace {

const wifiType_t kTypes[5] = {
    {40000, 0x0E00, 300, 32, 5297},   // 1: 40 MHz OFDM
    {20000, 0x01C0, 275, 32, 4931},   // 2: 20 MHz OFDM
    {20000, 0x1000, 500, 40, 5127},   // 3: DSSS/CCK
    {10000, 0x0038, 140, 32, 9862},   // 4: 10 MHz OFDM
    {5000, 0x0007, 73, 32, 17464},    // 5: 5 MHz OFDM
};

std::vector<wifiChan_t> build()
{
    // Entries must be added in ascending Freq: the pruning below looks only forward, and the
    // lookup is a binary search.
    std::vector<wifiChan_t> t;
    for (uint32_t f = 2412000; f <= 2462000; f += 5000)
        t.push_back({f, 0x1FC0});
    t.push_back({2467000, 0x1D80});
    t.push_back({2472000, 0x1D80});
    t.push_back({2484000, 0x1100});
    const wifiChan_t j49[] = {{4912500, 0x4}, {4915000, 0x20}, {4917500, 0x4}, {4920000, 0x920}, {4922500, 0x4}, {4925000, 0x20},
                              {4927500, 0x4}, {4932500, 0x4},  {4935000, 0x20}, {4937500, 0x4},  {4940000, 0x920}, {4942500, 0x5},
                              {4945000, 0x28}, {4947500, 0x5}, {4952500, 0x1}, {4955000, 0x48}, {4957500, 0x1}, {4960000, 0x900},
                              {4962500, 0x1}, {4965000, 0x8},  {4967500, 0x1}, {4972500, 0x1},  {4975000, 0x48}, {4977500, 0x1},
                              {4980000, 0x900}, {4982500, 0x1}, {4985000, 0x8}, {4987500, 0x1}};
    t.insert(t.end(), std::begin(j49), std::end(j49));
    const wifiChan_t j50[] = {{5032500, 0x4}, {5035000, 0x20}, {5037500, 0x4}, {5040000, 0x120}, {5042500, 0x4}, {5045000, 0x20},
                              {5047500, 0x4}, {5052500, 0x4},  {5055000, 0x20}, {5057500, 0x4},  {5060000, 0x100}, {5080000, 0x100}};
    t.insert(t.end(), std::begin(j50), std::end(j50));
    const wifiChan_t u1[] = {{5170000, 0x100}, {5180000, 0xFC0}, {5190000, 0x100}, {5200000, 0xFC0},
                             {5210000, 0x100}, {5220000, 0xFC0}, {5230000, 0x100}, {5240000, 0xFC0}};
    t.insert(t.end(), std::begin(u1), std::end(u1));
    for (uint32_t f = 5260000; f <= 5320000; f += 20000)
        t.push_back({f, 0xFC0});
    for (uint32_t f = 5500000; f <= 5680000; f += 20000)
        t.push_back({f, 0xFC0});
    t.push_back({5700000, 0x1C0});
    for (uint32_t f = 5745000; f <= 5805000; f += 20000)
        t.push_back({f, 0x240});
    t.push_back({5825000, 0x40});
    // A 40 MHz channel needs both 20 MHz halves: the lower keeps the bits the upper has too.
    for (size_t i = 0; i < t.size(); i++) {
        uint16_t keep = 0;
        // Going upwards reads the upper half's flags before they are pruned themselves. 5785000
        // keeps 0x200 from 5805000, which then loses it because 5825000 has only 0x40.
        for (size_t k = i + 1; k < t.size() && t[k].Freq <= t[i].Freq + 20000; k++)
            if (t[k].Freq == t[i].Freq + 20000)
                keep = t[k].Flags & 0x0E00;
        t[i].Flags = static_cast<uint16_t>((t[i].Flags & ~0x0E00) | (t[i].Flags & keep));
    }
    return t;
}

const std::vector<wifiChan_t>& table()
{
    static const std::vector<wifiChan_t> t = build();
    return t;
}

}  // namespace

// Types count from 1, so the detector's 0 for none gives null.
const wifiType_t* wifiTypeOf(int type) { return type >= 1 && type <= 5 ? &kTypes[type - 1] : nullptr; }

const wifiChan_t* wifiChanTable() { return table().data(); }

uint32_t class_WifiChanMatch(uint32_t cf, uint32_t tolerance, uint16_t mask)
{
    const std::vector<wifiChan_t>& t = table();
    const bool forty = (mask & 0x0E00) != 0;
    // The table holds 20 MHz centres, so a 40 MHz centre is looked up by its lower half: 5190100
    // becomes 5180100, finds 5180000 within a tolerance of 300 and returns 5190000.
    const int64_t f = forty ? int64_t(cf) - 10000 : int64_t(cf);
    const int64_t from = f - int64_t(tolerance);
    // Only the lowest entry at or above the window's start is tested. Entries lie at least 2500
    // kHz apart, so a tolerance below 1250 leaves one candidate at most.
    auto it = std::lower_bound(t.begin(), t.end(), from, [](const wifiChan_t& c, int64_t v) { return int64_t(c.Freq) < v; });
    if (it == t.end())
        return 0;
    const int64_t d = int64_t(it->Freq) - f;
    if ((d < 0 ? -d : d) > int64_t(tolerance) || !(it->Flags & mask))
        return 0;
    return forty ? it->Freq + 10000 : it->Freq;
}
