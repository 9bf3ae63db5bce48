/*
 * Checks the conversions from the console's device data to the values sent in messages: category,
 * band, channel mask, age and device address, along with the float rounding helpers. One policies
 * object works on a fake console, a recording trace and a settable clock, so a test changes those
 * and then asks for a result. Much of the checking is about input that has no proper answer, such
 * as unknown ids, null devices and times to come, which gets a fixed fallback value.
 */
#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/LocpNearestInt.h"
#include "kestrane/src/BLocp/tests/FakeLocpConsole.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/snmp/SnmpBss.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using namespace locptest;

// The policies object is built from the three fakes, so it has to stay declared after them;
// members are constructed in order of declaration.
class ValuePolicies : public ::testing::Test {
protected:
    // The channels are added once policies already exists, so its lookups have to reach the
    // console at the time of the call.
    ValuePolicies()
    {
        console.AddWifiChannel(1, 1);
        console.AddWifiChannel(6, 6);
        console.AddWifiChannel(36, 36);
        console.AddWifiChannel(40, 40);
        console.AddWifiChannel(46, 46);
        console.AddChannel(900, L"A", 901000000LL, 903000000LL);
    }
    FakeLocpConsole console;
    RecordingTrace trace;
    FakeClock clock;
    BLocpValuePolicies policies{console, trace, clock};
};

// Id 7 maps to 9 in its own right, the same number that unmapped ids fall back to. So four rows
// give 9 but just three of them, 16, -6 and -2, leave a warning.
TEST_F(ValuePolicies, CategoriesMapAndUnmappedOnesBecomeNineWithAWarning)
{
    const std::pair<int, int> table[] = {{0, 1},  {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 6},
                                         {6, 8},  {7, 9},   {-5, 10}, {8, 11},  {9, 12},  {10, 13},
                                         {11, 14}, {12, 15}, {13, 16}, {14, 17}, {15, 18}, {16, 9},
                                         {-6, 9},  {-2, 9}};
    for (const auto& [library, locp] : table)
        EXPECT_EQ(policies.GetLocpCategory(library), locp) << library;
    EXPECT_EQ(trace.Count("WARNING:  Could not map BV device category id"), 3);
    EXPECT_TRUE(trace.Contains("category id 16 to a LOCP"));
    EXPECT_TRUE(trace.Contains("category id -6 to a LOCP"));
    int out = 0;
    // Here an unmapped id is reported as false, which tells it apart from a real 9.
    EXPECT_FALSE(policies.FindLocpCategory(99, out));
}

// Both ranges include their ends: 2400000 to 2500000 kHz is band 1 and 4940000 to 5850000 is band
// 2. Outside them the first channel decides, so 2399999 with channel 1 still gives 1, and {40, 1}
// gives 2. A channel that is unknown or in neither band gives 0.
TEST_F(ValuePolicies, BandFromCentreFrequencyElseFromTheFirstChannel)
{
    struct Case {
        std::optional<int64_t> centerKhz;
        std::vector<int> channels;
        int band;
    } cases[] = {
        {2412000, {}, 1},  {2400000, {}, 1},   {2500000, {}, 1},    {5180000, {}, 2},  {4940000, {}, 2},
        {5850000, {}, 2},  {902000, {6}, 1},   {902000, {36}, 2},   {902000, {900}, 0}, {902000, {}, 0},
        {std::nullopt, {40, 1}, 2}, {std::nullopt, {77}, 0}, {2399999, {1}, 1},
    };
    for (const Case& c : cases) {
        SnmpInterferer i = Interferer(1, c.channels);
        i.centerFrequencyKhz = c.centerKhz;
        EXPECT_EQ(policies.GetBand(&i), c.band) << (c.centerKhz ? *c.centerKhz : -1);
    }
    EXPECT_EQ(policies.GetBand(nullptr), 0);
    // Without one of the fixed bands the fallback gives nothing.
    console.RemoveBand(L"12345678-1234-5678-9012-123456789019");
    SnmpInterferer i = Interferer(1, {6});
    EXPECT_EQ(policies.GetBand(&i), 0);
}

// Bits are numbered separately in each band. Channels 1 and 6 are bits 0 and 5, so 0x1 + 0x20 =
// 0x21; 36 and 40 are bits 1 and 3, so 0x2 + 0x8 = 0xA. Channels without a bit, such as 46, 77 and
// 900, add nothing and don't spoil the rest.
TEST_F(ValuePolicies, ChannelMasks)
{
    struct Case {
        std::vector<int> channels;
        uint32_t mask;
    } cases[] = {{{1, 6}, 0x21}, {{36, 40}, 0xA}, {{46}, 0}, {{}, 0}, {{6, 77}, 0x20}, {{900}, 0}};
    for (const Case& c : cases) {
        const SnmpInterferer i = Interferer(1, c.channels);
        EXPECT_EQ(policies.GetChannelMask(&i), c.mask);
    }
    SnmpInterferer capped = Interferer(1, {1, 6});
    capped.channelCount = 1; // only what the count says
    EXPECT_EQ(policies.GetChannelMask(&capped), 0x1u);
    EXPECT_EQ(BLocpValuePolicies::ChannelBit(L"169"), 27);
    EXPECT_EQ(BLocpValuePolicies::ChannelBit(L"34"), 0);
}

// The age comes out 500 ms below the plain difference: 1700000100.700 less 1700000099 is 1700 ms,
// and 1200 is expected. In the loop, plain differences of 10000 to 10999 ms give the bounds 9500
// and 10499. A stamp to come gives 0 instead of wrapping round in the unsigned result.
TEST_F(ValuePolicies, AgesInMilliseconds)
{
    for (int64_t millis : {0, 1, 499, 500, 999}) {
        clock.SetWallMs(1700000100LL * 1000 + millis);
        SnmpInterferer i = Interferer(1, {});
        i.statusTime = 1700000090;
        const uint32_t age = policies.GetAgeMs(&i, false);
        EXPECT_GE(age, 9500u);
        EXPECT_LE(age, 10499u);
        EXPECT_LT(policies.GetAgeMs(&i, true), 500u);
        i.statusTime = 1700000200; // to come
        EXPECT_EQ(policies.GetAgeMs(&i, false), 0u);
    }
    SnmpBss bss;
    bss.statusTime = 1700000099;
    clock.SetWallMs(1700000100LL * 1000 + 700);
    EXPECT_EQ(policies.GetAgeMs(&bss, false), 1200u);
    // The cast picks the overload for SnmpBss, since a bare nullptr doesn't say which kind of
    // device is meant.
    EXPECT_EQ(policies.GetAgeMs(static_cast<const SnmpBss*>(nullptr), false), 0u);
}

// The low bytes of the instance id come first. The third byte also carries the source index in its
// top three bits: 2 shifted left by 5 is 0x40, and with 0x12 that makes 0x52; for -1 it is 0xE0
// with 0x12, so 0xF2. The time base fills the last three bytes, lowest first.
TEST_F(ValuePolicies, DeviceAddresses)
{
    SnmpInterferer i = Interferer(1, {});
    i.instanceId = 1193046; // 12 34 56
    i.sourceIndex = 2;
    uint8_t out[6];
    ASSERT_TRUE(policies.MakeLocpDeviceAddress(&i, 11259375, out)); // AB CD EF
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x56, 0x34, 0x52, 0xEF, 0xCD, 0xAB}));

    i.sourceIndex = -1; // ends in FF FF whatever the time base
    ASSERT_TRUE(policies.MakeLocpDeviceAddress(&i, 11259375, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x56, 0x34, 0xF2, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(policies.MakeLocpDeviceAddress(&i, 1, nullptr));

    i.sourceIndex = 0;
    // Three bytes are left for the time, so the top byte 0x01 is lost. Without an analysis the
    // time counts as 0 and the call still succeeds.
    console.source->SetInitTime(0x01020304);
    ASSERT_TRUE(policies.MakeLocpDeviceAddressFromInitTime(&i, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x04, 0x03, 0x02}));
    console.hasAnalysis = false;
    ASSERT_TRUE(policies.MakeLocpDeviceAddressFromInitTime(&i, out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0, 0, 0}));
}

// Values beyond the int range stop at INT_MAX or INT_MIN, and NaN truncates to 0. Plain casts of
// such floats would be undefined behaviour in C++.
TEST(LocpNearestInt, RoundsHalvesAwayFromZero)
{
    const std::pair<float, int> cases[] = {{0.0f, 0},   {0.49f, 0},  {0.5f, 1},   {2.5f, 3},    {-0.4f, 0},
                                           {-0.5f, -1}, {-1.4f, -1}, {-1.5f, -2}, {-55.4f, -55}, {-55.5f, -56},
                                           {1e20f, INT_MAX}, {-1e20f, INT_MIN}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(LocpNearestInt(x), expected) << x;
    EXPECT_EQ(LocpTruncate(-70.9f), -70);
    EXPECT_EQ(LocpTruncate(std::nanf("")), 0);
}

} // namespace
