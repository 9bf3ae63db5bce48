/*
 * Runs interferers through BFilterInterferers and checks both the verdict and what is written to
 * the InterfererAlarmEntry. The fixture supplies a fake console with channels 1, 6 and 11, their
 * summaries and default settings; a test changes switches, thresholds or source data and then
 * calls Passes. That helper builds a new filter for the call, so a change made between two calls
 * counts in the second. Trace lines then show which check turned a device down, from f1 to f4. The
 * last tests build a filter directly, to look at the strongest networks and at how long source
 * buffers stay open.
 */
#include "kestrane/src/snmp/BFilterInterferers.h"
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"

#include <gtest/gtest.h>

using snmptest::FakeSnmpConsole;
using snmptest::MakeInterferer;

namespace {

// With the default count of 0 there is no in-network BSS, and the power of 0 then describes no
// network.
SnmpChannelSummary Summary(int runtimeId, float interference, int inNetwork = 0, float inNetworkPower = 0)
{
    SnmpChannelSummary s;
    s.runtimeChannelId = runtimeId;
    s.maxInterfererPower = interference;
    s.inNetworkCount = inNetwork;
    s.maxInNetworkPower = inNetworkPower;
    return s;
}

// The low byte of the id becomes the last octet of the bssid, so a test can tell from a copied
// bssid which network it came from.
SnmpBss Network(uint64_t id, float power, int status = 1)
{
    SnmpBss b;
    b.uniqueId = id;
    b.avgPower = power;
    b.status = status;
    b.bssid = {0, 1, 2, 3, 4, static_cast<uint8_t>(id)};
    return b;
}

struct FilterFixture : ::testing::Test {
    FakeSnmpConsole console;
    BSettingsContainerSNMP settings;

    void SetUp() override
    {
        console.AddChannel(1, L"1");
        console.AddChannel(6, L"6");
        console.AddChannel(11, L"11");
        // Channel 6 alone has in-network BSSs, at -45 over an interference of -60, a margin of 15.
        // Channels 1 and 11 have none, so they can pass the power check on the absolute threshold
        // alone.
        console.source->SetChannelSummaries({Summary(1, -80.0f), Summary(6, -60.0f, 2, -45.0f), Summary(11, -90.0f)});
    }

    bool Passes(const SnmpInterferer& i, InterfererAlarmEntry& entry)
    {
        BFilterInterferers filter(console, settings);
        return filter.Passes(entry, i);
    }
    bool Passes(const SnmpInterferer& i)
    {
        InterfererAlarmEntry entry;
        return Passes(i, entry);
    }
    // Utilisation and power are on by default, so a test of one check clears all four switches
    // first and turns on the one it needs.
    void AllSwitchesOff()
    {
        settings.SetApFilterOn(false);
        settings.SetChannelUtilFilterOn(false);
        settings.SetPowerFilterOn(false);
        settings.SetDeviceFilterOn(false);
    }
    int Fails() const
    {
        int n = 0;
        for (const std::string& line : console.TraceLines())
            n += line.find(" fails ") != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(FilterFixture, AdHocAndUnclassifiedNeverPass)
{
    AllSwitchesOff();
    auto unclassified = MakeInterferer(0x100000001ull, {6});
    unclassified.classifierId = 0;
    EXPECT_FALSE(Passes(unclassified));
    auto adHoc = MakeInterferer(0x100000002ull, {6});
    adHoc.categoryId = -2;
    EXPECT_FALSE(Passes(adHoc));
    // The id is traced in hexadecimal without a prefix. Both refusals give the same text, whether
    // the classifier is 0 or the category is -2.
    EXPECT_EQ(console.TraceCount("Device uid=100000001 is an Bss-AdHoc (identified by filter)\n"), 1);
    EXPECT_EQ(console.TraceCount("Device uid=100000002 is an Bss-AdHoc (identified by filter)\n"), 1);
}

TEST_F(FilterFixture, WithEverySwitchOffAnythingElsePassesUntouched)
{
    AllSwitchesOff();
    InterfererAlarmEntry entry;
    // Marker values that differ from anything in the fixture, so a write by a check that is
    // switched off would show.
    entry.filterChannel = 99;
    entry.channelPower = 98;
    entry.channelDutyCycle = 97;
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {}), entry));
    EXPECT_FALSE(entry.apChannelChecked || entry.dutyCycleChecked || entry.powerChecked);
    EXPECT_EQ(entry.filterChannel, 99);
    EXPECT_EQ(entry.channelPower, 98);
    EXPECT_EQ(entry.channelDutyCycle, 97);
    EXPECT_TRUE(console.Traced("Interferer 500000001 pass filtering.\n"));
}

TEST_F(FilterFixture, NoChannelsFailsSilentlyUnderAnyChannelCheck)
{
    // One switch at a time: 0 turns on the AP-channel check, 1 utilisation, 2 power.
    for (int check = 0; check < 3; ++check) {
        AllSwitchesOff();
        settings.SetApFilterOn(check == 0);
        settings.SetChannelUtilFilterOn(check == 1);
        settings.SetPowerFilterOn(check == 2);
        auto none = MakeInterferer(0x500000001ull, {});
        EXPECT_FALSE(Passes(none)) << check;
        // A negative count has to be treated like an empty channel list, not used as a length.
        none.channelCount = -1;
        EXPECT_FALSE(Passes(none)) << check;
    }
    EXPECT_EQ(Fails(), 0);
}

TEST_F(FilterFixture, DefaultsCheckUtilisationAndPower)
{
    // The utilisation check takes duty cycles from the interferers in the source, not from the
    // device passed in, so the device must be listed here too.
    console.source->SetInterferers({MakeInterferer(0x500000001ull, {6}, 40.7f)});
    InterfererAlarmEntry entry;
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {6}, 40.7f), entry));
    EXPECT_FALSE(entry.apChannelChecked);
    EXPECT_TRUE(entry.dutyCycleChecked);
    EXPECT_TRUE(entry.powerChecked);
    EXPECT_EQ(entry.filterChannel, 6);
    // The duty cycle is cut to a whole percent, not rounded: 40.7 becomes 40.
    EXPECT_EQ(entry.channelDutyCycle, 40);
    EXPECT_EQ(entry.channelPower, -60);
}

TEST_F(FilterFixture, ThresholdsAreStrict)
{
    settings.SetApFilterOn(false);
    settings.SetChannelUtilFilterOn(false);
    // Interference exactly at the absolute threshold, no in-network BSS: fails.
    settings.SetPowerAbsolute(-80);
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1})));
    // Now -80 lies above -81, and the absolute threshold is enough.
    settings.SetPowerAbsolute(-81);
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {1})));
    // In-network power -45 over interference -60: a margin of exactly 15 fails.
    settings.SetPowerAbsolute(-50);
    settings.SetPowerDeltaDb(15);
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {6})));
    // The interference of -60 still lies below the absolute threshold of -50, so the pass rests on
    // the margin alone: 15 is less than 16.
    settings.SetPowerDeltaDb(16);
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {6})));
    EXPECT_TRUE(console.Traced("Interferer 500000001 fails f3.\n"));

    // A duty cycle exactly at the utilisation threshold fails.
    settings.SetPowerFilterOn(false);
    settings.SetChannelUtilFilterOn(true);
    settings.SetChannelUtilPct(40);
    console.source->SetInterferers({MakeInterferer(0x500000001ull, {1}, 40.0f)});
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1}, 40.0f)));
    EXPECT_TRUE(console.Traced("Interferer 500000001 fails f2.\n"));
    // The comparison uses the fraction: 40.01 is above 40, although both would be cut to the same
    // whole percent.
    console.source->SetInterferers({MakeInterferer(0x500000001ull, {1}, 40.01f)});
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {1}, 40.01f)));
}

TEST_F(FilterFixture, UtilisationTakesTheLastBusyInterfererSharingAChannel)
{
    settings.SetPowerFilterOn(false);
    auto gone = MakeInterferer(0x500000003ull, {11}, 90.0f);
    // An inactive interferer with the highest duty cycle, listed after the busy ones. If it
    // counted, the entry would show channel 11 and 90.
    gone.status = 0;
    auto noDuty = MakeInterferer(0x500000004ull, {11});
    noDuty.dutyCycle.reset();
    console.source->SetInterferers({MakeInterferer(0x500000001ull, {1}, 30.0f), MakeInterferer(0x500000002ull, {6}, 55.0f),
                                    gone, noDuty});
    InterfererAlarmEntry entry;
    // The tested interferer lies on 1, 6 and 11; the busy ones on 1 and 6; the last match wins.
    EXPECT_TRUE(Passes(MakeInterferer(0x500000009ull, {1, 6, 11}, 1.0f), entry));
    EXPECT_EQ(entry.filterChannel, 6);
    EXPECT_EQ(entry.channelDutyCycle, 55);
    // Only inactive or unmeasured interferers on 11: fails.
    EXPECT_FALSE(Passes(MakeInterferer(0x500000009ull, {11}, 1.0f)));
    // A channel that is not monitored does not count.
    console.Unmonitor(6);
    EXPECT_FALSE(Passes(MakeInterferer(0x500000009ull, {6}, 1.0f)));
}

TEST_F(FilterFixture, ApChannelCheckOnlyInWifiBandMode)
{
    settings.SetApFilterOn(true);
    settings.SetChannelUtilFilterOn(false);
    // Channel 1, at -80, clears this threshold, so its refusal below can come only from the
    // AP-channel check.
    settings.SetPowerAbsolute(-85);
    InterfererAlarmEntry entry;
    // Wi-Fi mode: only channel 6 has in-network BSSs, so channel 1 fails f1.
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1})));
    EXPECT_TRUE(console.Traced("Interferer 500000001 fails f1.\n"));
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {1, 6}), entry));
    EXPECT_TRUE(entry.apChannelChecked);
    EXPECT_EQ(entry.filterChannel, 6);
    EXPECT_EQ(entry.channelPower, -60); // the power check skips channel 1 here

    // Other band mode: no AP-channel check, and the power check looks at channel 1 as well.
    console.bandMode = 2;
    InterfererAlarmEntry other;
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {1, 6}), other));
    EXPECT_FALSE(other.apChannelChecked);
    // Both channels clear -85, and the entry holds the power of channel 1, not the -60 of channel
    // 6.
    EXPECT_EQ(other.channelPower, -80);
}

TEST_F(FilterFixture, DeviceTypeCheck)
{
    AllSwitchesOff();
    settings.SetDeviceFilterOn(true);
    settings.AddAllowedDevice(7);
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1})));
    EXPECT_TRUE(console.Traced("Interferer 500000001 fails f4.\n"));
    // Type 3 is what MakeInterferer gave the device, so adding it to the list beside 7 turns the
    // refusal into a pass.
    settings.AddAllowedDevice(3);
    EXPECT_TRUE(Passes(MakeInterferer(0x500000001ull, {1})));
}

TEST_F(FilterFixture, NoAnalysisNoSnapshotNothingPasses)
{
    AllSwitchesOff();
    console.hasAnalysis = false;
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1})));
    // With the switches off the device would otherwise pass. The empty trace shows that it is
    // refused before anything is said about it.
    EXPECT_TRUE(console.TraceLines().empty());
    // No summary stream: also nothing passes.
    console.hasAnalysis = true;
    console.source->SetStreams(true, false, true);
    EXPECT_FALSE(Passes(MakeInterferer(0x500000001ull, {1})));
}

TEST_F(FilterFixture, TopFiveActiveNetworksStrongestFirst)
{
    // Network 7 is the strongest but has status 0 and is left out. Network 5, at -70, is the sixth
    // active one and falls off the end.
    console.source->SetBssList({Network(1, -40), Network(2, -50), Network(3, -50), Network(4, -60), Network(5, -70),
                                Network(6, -45), Network(7, -10, 0)});
    BFilterInterferers filter(console, settings);
    std::vector<uint64_t> ids;
    std::vector<float> powers;
    for (const TopApEntry& e : filter.TopAps()) {
        ids.push_back(e.uniqueId);
        powers.push_back(e.avgPower);
    }
    EXPECT_EQ(powers, (std::vector<float>{-40, -45, -50, -50, -60}));
    // Networks 2 and 3 tie at -50 and keep the order in which the source lists them.
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 6, 2, 3, 4}));
    InterfererAlarmEntry entry;
    filter.CopyTopAps(entry);
    ASSERT_EQ(entry.topAps.size(), 5u);
    // Place 1 holds network 6, and its bssid has come along with it.
    EXPECT_EQ(entry.topAps[1].bssid[5], 6);
}

TEST_F(FilterFixture, BuffersAreHeldForTheFiltersLife)
{
    {
        BFilterInterferers filter(console, settings);
        EXPECT_EQ(console.source->OpenBuffers(), 2); // summaries and interferers; networks closed at once
    }
    // The end of the inner block destroyed the filter, which must have closed both buffers it
    // held.
    EXPECT_EQ(console.source->OpenBuffers(), 0);
}
