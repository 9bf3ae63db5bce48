/*
 * Checks the channel table from single cells up to row order, together with the alert levels that
 * colour cells and devices. Summaries are built by hand and passed to the cell, device alert and
 * row code, mostly through tables of cases that run in one loop. The alert settings take the band
 * mode from a callback, so a test switches modes by replacing it. The row tests set the channel
 * ids first and then refresh with summaries, because the ids decide which items exist and the
 * summaries only fill them.
 */
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/channels/ChannelCells.h"
#include "kestrane/src/channels/ChannelRows.h"
#include "kestrane/src/channels/DeviceAlert.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <map>

#include <gtest/gtest.h>

namespace {

// The text expected for a missing value. SetUp compares it with string 360, so a changed resource
// stops these tests before their bodies run instead of failing case after case.
const std::wstring kNone = L"n/a";

ChannelSummary Summary(int id) {
    ChannelSummary s(id);
    // Channels are 5 MHz apart starting at 2412 MHz, so id 6 gives 2437 MHz and id 11 gives 2462
    // MHz.
    s.centerFrequency = 2412000000LL + 5000000LL * (id - 1);
    return s;
}

class ChannelCellsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LoadResString(360), kNone); }
    ConsoleEnvironment env;
};

TEST_F(ChannelCellsTest, TextsFollowEachColumnsRules) {
    // Some inputs sit on a boundary: -92.0 is shown while -92.5 is not, and -47.25 is a tie that
    // must come out as -47.2. A flagged state replaces the number, so an air quality of 90 with
    // state 2 reads Poor.
    struct Case {
        const char* what;
        int column;
        std::function<void(ChannelSummary&)> set;
        std::wstring text;
    } const cases[] = {
        {"GHz frequency in whole MHz", 1, [](ChannelSummary& s) { s.centerFrequency = 2412000000LL; }, L"2412"},
        {"lower frequency with two decimals", 1, [](ChannelSummary& s) { s.centerFrequency = 953500000LL; }, L"953.50"},
        {"no frequency", 1, [](ChannelSummary& s) { s.centerFrequency = 0; }, kNone},
        {"Wi-Fi present", 2, [](ChannelSummary& s) { s.wifiPresent = true; }, L"Y"},
        {"no Wi-Fi", 2, [](ChannelSummary&) {}, L""},
        {"duty", 3, [](ChannelSummary& s) { s.totalDutyCycle = 37; }, L"37"},
        {"negative duty", 3, [](ChannelSummary& s) { s.totalDutyCycle = -1; }, kNone},
        {"no trusted network", 4, [](ChannelSummary& s) { s.trustedApMaxPower = 0.0f; }, kNone},
        {"trusted network power", 4, [](ChannelSummary& s) { s.trustedApMaxPower = -47.25f; }, L"-47.2"},
        {"interference just below the floor", 5, [](ChannelSummary& s) { s.interfererMaxPower = -92.5f; }, kNone},
        {"interference at the floor", 5, [](ChannelSummary& s) { s.interfererMaxPower = -92.0f; }, L"-92.0"},
        {"ratio without trusted networks", 6, [](ChannelSummary& s) { s.snr = 12.0f; }, kNone},
        {"ratio", 6, [](ChannelSummary& s) { s.trustedApCount = 1, s.snr = 12.04f; }, L"12.0"},
        {"ratio unknown", 6, [](ChannelSummary& s) { s.trustedApCount = 1, s.snr = -1000.0f; }, kNone},
        {"interferers", 10, [](ChannelSummary& s) { s.interfererCount = 3; }, L"3"},
        {"ad-hoc count below zero", 11, [](ChannelSummary& s) { s.adHocCount = -1; }, kNone},
        {"air quality", 12, [](ChannelSummary& s) { s.airQuality = 87; }, L"87"},
        {"no air quality", 12, [](ChannelSummary& s) { s.airQuality = 0; }, kNone},
        {"flagged air quality", 12, [](ChannelSummary& s) { s.airQuality = 90, s.airQualityState = 2; }, L"Poor"},
    };
    for (const Case& c : cases) {
        // A fresh summary for each case keeps one case's values out of the next.
        ChannelSummary s = Summary(1);
        c.set(s);
        EXPECT_EQ(ChannelCells::Cell(s, c.column, L"1", nullptr).text, c.text) << c.what;
    }
    EXPECT_EQ(ChannelCells::Cell(Summary(1), 0, L"", nullptr).text, kNone) << "a channel the catalogue lacks";
    // NameOnly takes no summary: it fills column 0 with the name and leaves column 3 blank, not
    // n/a.
    EXPECT_EQ(ChannelCells::NameOnly(4, 0, L"4").text, L"4");
    EXPECT_EQ(ChannelCells::NameOnly(4, 3, L"4").text, L"");
}

TEST(ChannelCellsHasData, TrustedNetworksInterferersAndOverlappingNetworksCountNoOtherNetworks) {
    struct Case {
        const char* what;
        // A pointer to member lets one loop raise a different counter in each case.
        int ChannelSummary::*count;
        bool hasData;
    } const cases[] = {
        {"trusted network", &ChannelSummary::trustedApCount, true},
        {"interferer", &ChannelSummary::interfererCount, true},
        {"overlapping network", &ChannelSummary::adjacentNetworkCount, true},
        {"known network", &ChannelSummary::knownApCount, false},
        {"unknown network", &ChannelSummary::unknownApCount, false},
        {"ad-hoc network", &ChannelSummary::adHocCount, false},
    };
    // An id and a centre frequency alone do not count as data.
    EXPECT_FALSE(ChannelCells::HasData(Summary(1)));
    for (const Case& c : cases) {
        ChannelSummary s = Summary(1);
        s.*c.count = 1;
        EXPECT_EQ(ChannelCells::HasData(s), c.hasData) << c.what;
    }
}

TEST_F(ChannelCellsTest, AlertsTintCellsAndExplainThemselves) {
    CAlertSettings alerts;
    alerts.SetDefaults();
    alerts.SetBandModeSource([] { return 1; });
    alerts.channelAlertEnabled = 1;
    alerts.totalDutyCycleHigh = 50;
    alerts.totalDutyCycleLow = 25;
    alerts.interfererMaxPowerHigh = -50;
    alerts.interfererMaxPowerLow = -70;
    ChannelSummary s = Summary(11);
    // A duty of 30 lies between 25 and 50 and gives level 1; -45 dBm is above the high threshold
    // of -50 and gives level 2. Column 0 takes the higher of the two, and the frequency in column
    // 1 has no alert.
    s.totalDutyCycle = 30;
    s.interfererMaxPower = -45.0f;
    struct Case {
        int column, level;
        bool tooltip;
    } const cases[] = {{3, 1, true}, {5, 2, true}, {1, 0, false}, {0, 2, true}};
    for (const Case& c : cases) {
        const ChannelCellInfo cell = ChannelCells::Cell(s, c.column, L"11", &alerts);
        EXPECT_EQ(cell.level, c.level) << c.column;
        EXPECT_EQ(!cell.tooltip.empty(), c.tooltip) << c.column;
    }
    // The channel cell numbers every message of the row.
    const std::wstring all = ChannelCells::Cell(s, 0, L"11", &alerts).tooltip;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(all.rfind(L"1. ", 0), 0u) << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(L"\n2. "), std::wstring::npos);
    // Flagged air quality is high whatever the thresholds; alerts off in another band mode.
    s.airQualityState = 2;
    // No alert settings are passed here, so the level can come only from the summary's own state.
    EXPECT_EQ(ChannelCells::Cell(s, 12, L"11", nullptr).level, 2);
    alerts.SetBandModeSource([] { return 2; });
    // The same duty cell had level 1 in band mode 1.
    EXPECT_EQ(ChannelCells::Cell(s, 3, L"11", &alerts).level, 0);
}

TEST_F(ChannelCellsTest, AnInterferersAlertFollowsItsDutyCycleAndWithNetworkAlertsItsChannels) {
    CAlertSettings alerts;
    alerts.SetDefaults();
    alerts.SetBandModeSource([] { return 1; });
    alerts.deviceAlertEnabled = 1;
    alerts.interfererDutyCycleHigh = 50;
    alerts.interfererDutyCycleLow = 25;
    // Channel 1 has two trusted networks, channel 6 none, channel 11 no summary row.
    std::map<int, ChannelSummary> rows;
    rows.emplace(1, Summary(1)).first->second.trustedApCount = 2;
    rows.emplace(6, Summary(6));
    // Returns null for a channel without a row, which the level calculation must accept. The
    // pointer refers into the map, so the map has to outlive its use.
    const DeviceAlert::RowOf rowOf = [&rows](int id) -> const ChannelSummary* {
        const auto it = rows.find(id);
        return it == rows.end() ? nullptr : &it->second;
    };
    // The duty is rounded before it is compared: 24.5 becomes 25 and reaches the low threshold,
    // 24.4 becomes 24 and does not. With the networks option on, one channel with trusted networks
    // is enough, even if it is not the first, as {6, 1} shows.
    struct Case {
        const char* what;
        bool onNetworks;
        float duty;
        bool hasDuty;
        std::vector<int> channels; // empty: channels not measured
        int level;
    } const cases[] = {
        {"high duty", false, 60.0f, true, {1}, 2},
        {"low duty", false, 30.0f, true, {1}, 1},
        {"rounded up to the low threshold", false, 24.5f, true, {}, 1},
        {"below both", false, 24.4f, true, {1}, 0},
        {"on networks: a channel with trusted networks", true, 60.0f, true, {6, 1}, 2},
        {"on networks: no trusted network on its channel", true, 60.0f, true, {6}, 0},
        {"on networks: a channel without a summary", true, 60.0f, true, {11}, 0},
        {"on networks: a duty cycle the library does not count", true, 60.0f, false, {1}, 0},
        {"on networks: channels not measured", true, 60.0f, true, {}, 0},
    };
    for (const Case& c : cases) {
        alerts.deviceAlertOnBssEnabled = c.onNetworks ? 1 : 0;
        Interferer intf;
        intf.dutyCycle = c.duty;
        intf.hasDutyCycle = c.hasDuty;
        // A count of -1 stands for channels not measured. That blocks the alert only when the
        // networks option is on; without it, the 24.5 case still reaches level 1.
        intf.channelCount = c.channels.empty() ? -1 : static_cast<int>(c.channels.size());
        std::copy(c.channels.begin(), c.channels.end(), intf.channels);
        std::wstring message;
        EXPECT_EQ(DeviceAlert::Level(intf, 1, alerts, rowOf, message), c.level) << c.what;
        // A message is present exactly when there is a level, and it must contain the threshold
        // that was reached.
        EXPECT_EQ(message.empty(), c.level == 0) << c.what;
        if (c.level != 0) {
            EXPECT_NE(message.find(c.level == 2 ? L"50" : L"25"), std::wstring::npos) << c.what;
        }
    }
    // Networks never alert; nor does anything outside the Wi-Fi band mode.
    Bss network;
    std::wstring message;
    EXPECT_EQ(DeviceAlert::Level(network, 0, alerts, rowOf, message), 0);
    Interferer busy;
    busy.dutyCycle = 90.0f;
    busy.hasDutyCycle = true;
    // The last case left this option on. Turning it off makes sure that the zeros below come from
    // the kind and the band mode, since a duty of 90 would otherwise be level 2.
    alerts.deviceAlertOnBssEnabled = 0;
    EXPECT_EQ(DeviceAlert::Level(busy, 0, alerts, rowOf, message), 0) << "kind 0 is a network";
    alerts.SetBandModeSource([] { return 2; });
    EXPECT_EQ(DeviceAlert::Level(busy, 1, alerts, rowOf, message), 0);
    EXPECT_TRUE(message.empty());
}

std::vector<int> Order(const ChannelRows& rows, int items) {
    std::vector<int> ids;
    for (int i = 0; i < items; ++i) ids.push_back(rows.ItemAt(i).channelId);
    return ids;
}

TEST(ChannelRows, ItemsFollowTheSortAndChannelsWithoutSummariesKeepTheirPlace) {
    ChannelRows rows;
    rows.SetChannelIds({6, 1, 11, 3});
    // The count follows the channel ids, before any summary has arrived.
    EXPECT_EQ(rows.StartedItemCount(), 4);
    std::vector<ChannelSummary> summaries;
    for (int id : {1, 6, 11, 99}) summaries.push_back(Summary(id));
    // The indices follow the list above, so channel 1 gets duty 40 and channels 6 and 11 tie at
    // 10. Channel 3 has no summary at all.
    summaries[0].totalDutyCycle = 40, summaries[1].totalDutyCycle = 10, summaries[2].totalDutyCycle = 10;
    summaries[1].unknownApCount = 1;
    summaries[1].interfererCount = 1;
    // The predicate rejects 99, so three of the four summaries become rows.
    rows.Refresh(summaries, [](int id) { return id != 99; });
    ASSERT_EQ(rows.RowCount(), 3);

    // Reversing a column also reverses its ties, but channel 3 stays last in both directions
    // because it has no value to compare. Only column 0 can place it by its id.
    struct Case {
        int column;
        bool ascending;
        std::vector<int> items;
    } const cases[] = {
        {0, true, {1, 3, 6, 11}},   // by channel: channel 3 keeps its place without a summary
        {0, false, {11, 6, 3, 1}},
        {3, true, {6, 11, 1, 3}},   // by duty, ties by channel, channels without data last
        {3, false, {1, 11, 6, 3}},  // the negated order, including the ties
        {1, false, {11, 6, 1, 3}},
    };
    for (const Case& c : cases) {
        rows.Sort(c.column, c.ascending);
        EXPECT_EQ(Order(rows, 4), c.items) << c.column << (c.ascending ? " up" : " down");
        // ItemOf must undo ItemAt after every sort, or a selection held by channel would land on
        // the wrong item.
        for (int item = 0; item < 4; ++item) EXPECT_EQ(rows.ItemOf(c.items[static_cast<std::size_t>(item)]), item);
        EXPECT_EQ(rows.ItemOf(99), -1) << "an unmonitored summary is dropped";
        EXPECT_EQ(rows.ItemAt(rows.ItemOf(3)).row, nullptr);
    }
    // Channel 6 counts through its interferer; the duty of 40 on channel 1 is not enough.
    EXPECT_TRUE(rows.HasData(6));
    EXPECT_FALSE(rows.HasData(1));
    EXPECT_FALSE(rows.HasData(3));
}

TEST(ChannelRows, WithoutChannelsTheViewShowsTheNoticeItems) {
    ChannelRows rows;
    rows.SetChannelIds({});
    // With no channels the count is 2 rather than 0, and the item checked below has channel id -1
    // instead of a real channel.
    EXPECT_EQ(rows.StartedItemCount(), 2);
    rows.Refresh({Summary(1)}, [](int) { return false; });
    EXPECT_EQ(rows.RowCount(), 0);
    EXPECT_EQ(rows.ItemAt(1).channelId, -1);
}

} // namespace
