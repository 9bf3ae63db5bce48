// The charts' control panels on the fake library: what their items offer and what an edit changes.

#include "kestrane/src/charts/CChartControlDCvCh.h"
#include "kestrane/src/charts/CChartControlDCvT.h"
#include "kestrane/src/charts/CChartControlDvT.h"
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/ChartStrings.h"
#include "kestrane/src/charts/tests/ChartTestSupport.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/GraphControlRules.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/propgrid/PropertyGrid.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace charts {
namespace {

using namespace charts::testing;

// The program's application comes from ChartWindowsTest.cpp's environment.

class ChartPanelsTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the
    // module.
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }

    // Takes a window through its whole start: before changes the settings ahead of Create, so the
    // window comes up with them, then the streams open if running and one refresh fires.
    template <typename T> std::unique_ptr<T> Open(const std::function<void(T&)>& before = {}) {
        auto w = std::make_unique<T>(env);
        w->resize(700, 420);
        if (before)
            before(*w);
        w->Create();
        w->OpenStreamsIfRunning();
        w->FireRefresh();
        return w;
    }
    // An edit of an item as the grid reports it.
    template <typename Panel> bool Choose(Panel& panel, int id, const std::wstring& value) {
        // Plays the user's part: the new text goes into the item first, because the panel is
        // handed the item and not the text. A missing item, or one of another class, fails the
        // test and gives false; otherwise the result is the panel's own.
        auto* item = dynamic_cast<CPropGridItem*>(panel.Grid().FindItem(id));
        EXPECT_NE(item, nullptr) << id;
        if (!item)
            return false;
        item->SetValue(value);
        return panel.OnItemValueChanged(controls::kPgnValueChanged, item);
    }
    template <typename Panel> CPropGridItem& Item(Panel& panel, int id) {
        auto* item = dynamic_cast<CPropGridItem*>(panel.Grid().FindItem(id));
        EXPECT_NE(item, nullptr) << id;
        return *item;
    }
    // Buffers asked for so far: each opened row asks for one.
    std::size_t Requests() const { return env.library.callbacks.size(); }
    // An unknown id marks the test as failed but still returns a default channel, as EXPECT does
    // not stop the function.
    static ChartChannel Channel(const FakeChartSources& s, const wchar_t* id) {
        ChartChannel c;
        EXPECT_TRUE(s.Find(id, c)) << common::TextCodec::toUtf8(id);
        return c;
    }

    // Declared ahead of env, so it is built first and destroyed last.
    ConsoleEnvironment console;
    FakeChartEnvironment env;
};

// Covers how the range governs the statistic item and what switching on a trace does to a row
// already running. Trace 0 starts with type 2, the maximum, stored, so there is a choice that a
// short range must hide without losing it.
TEST_F(ChartPanelsTest, TheStatisticIsAChoiceOnlyBeyondFourHoursAndSwitchingATraceOnRestartsTheChart) {
    auto w = Open<CChartWndDCvT>([&](CChartWndDCvT& d) {
        d.DutySettings().Trace(0)->SetChannel(Channel(env.sources, L"ch6"));
        d.DutySettings().Trace(0)->SetOn(true);
        d.DutySettings().Trace(0)->SetTraceType(2);
    });
    auto* panel = dynamic_cast<CChartControlDCvT*>(w->ControlPanel());
    ASSERT_NE(panel, nullptr);
    const std::wstring average = LoadResString(ids::kStatAverage), max = LoadResString(ids::kStatMax);
    EXPECT_EQ(Item(*panel, CTimeChartControl::kRange).GetValue(), LoadResString(ids::kRange10Min));
    EXPECT_EQ(Item(*panel, CChartControlDCvT::kChannel0).GetValue(), L"2.4 GHz Channel 6");
    EXPECT_EQ(Item(*panel, CChartControlDCvT::kChannel0 + 1).GetConstraints().size(), 13u) << "every monitored channel";

    // Four hours: still the raw points, the stored maximum is not offered.
    for (auto [range, editable] : {std::pair{14400, false}, {28800, true}, {3600, false}}) {
        // 14400 is the limit itself and StatisticEditable asks for more, so the item stays
        // read-only; 28800 opens the choice and 3600 closes it again. When closed, the item shows
        // the average with an empty list, while type 2 in the settings survives all three steps.
        SCOPED_TRACE(range);
        ASSERT_TRUE(Choose(*panel, CTimeChartControl::kRange, TimeChartChoices::RangeText(range)));
        EXPECT_EQ(w->DutySettings().GetRange(), range);
        CPropGridItem& statistic = Item(*panel, CTimeChartControl::kStatistic0);
        EXPECT_EQ(statistic.GetReadOnly(), !editable);
        EXPECT_EQ(statistic.GetValue(), editable ? max : average);
        EXPECT_EQ(statistic.GetConstraints().size(), editable ? 3u : 0u);
        EXPECT_EQ(w->DutySettings().Trace(0)->GetTraceType(), 2) << "what is stored stays";
    }
    // The range is 3600 again at this point, yet an edit reported for the second trace is still
    // stored; the minimum is type 1.
    ASSERT_TRUE(Choose(*panel, CTimeChartControl::kStatistic0 + 1, LoadResString(ids::kStatMin)));
    EXPECT_EQ(w->DutySettings().Trace(1)->GetTraceType(), 1);

    // Trace 2 on channel 11, then switched on: both rows open again, not the new one alone.
    ASSERT_TRUE(Choose(*panel, CChartControlDCvT::kChannel0 + 1, L"2.4 GHz Channel 11"));
    EXPECT_EQ(w->DutySettings().Trace(1)->GetChannelId(), L"ch11");
    // Taken after the channel edit, so only the requests caused by the switch are counted.
    const std::size_t before = Requests();
    auto* on = dynamic_cast<CPropGridItemOnOffClr*>(panel->Grid().FindItem(plots::panel::kTraceOn0 + 1));
    ASSERT_NE(on, nullptr);
    on->SetOn(true);
    // The on/off switch reports kPgnStateChanged rather than the value change that Choose sends,
    // hence the direct call.
    ASSERT_TRUE(panel->OnItemValueChanged(controls::kPgnStateChanged, on));
    EXPECT_TRUE(w->DutySettings().Trace(1)->IsOn());
    // The first row was already on, so two more requests mean it reopened together with the
    // second. An open count of 2 rather than 3 shows that its earlier stream did not stay open.
    EXPECT_EQ(Requests(), before + 2);
    EXPECT_EQ(env.library.open, 2);
}

// Runs two charts through a stop and a start after the 5 GHz band has left the source. The duty
// chart has one trace that can stay, on channel 6, and one that cannot, on channel 36; the devices
// chart has the whole lost band selected.
TEST_F(ChartPanelsTest, ASessionStartMovesTracesOffChannelsNoLongerMonitored) {
    int notices = 0;
    auto duty = Open<CChartWndDCvT>([&](CChartWndDCvT& d) {
        // Both charts add to one counter, and the notice is set before Create so that an
        // adjustment during the start would be counted too.
        d.GetSettings().SetAdjustNotice([&] { ++notices; });
        d.DutySettings().Trace(0)->SetChannel(Channel(env.sources, L"ch6"));
        d.DutySettings().Trace(1)->SetChannel(Channel(env.sources, L"ch36"));
        d.DutySettings().Trace(0)->SetOn(true);
        d.DutySettings().Trace(1)->SetOn(true);
    });
    auto devices = Open<CChartWndDvT>([&](CChartWndDvT& d) {
        d.GetSettings().SetAdjustNotice([&] { ++notices; });
        d.DevicesSettings().SetChannel(Channel(env.sources, L"band-5"));
        d.DevicesSettings().Trace(0)->SetOn(true);
    });
    auto* panel = dynamic_cast<CChartControlDvT*>(devices->ControlPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Item(*panel, CChartControlDvT::kChannel).GetValue(), L"5 GHz");
    EXPECT_EQ(Item(*panel, CChartControlDvT::kChannel).GetConstraints().size(), 15u) << "two bands and their channels";

    // The next session monitors 2.4 GHz only.
    env.sources.bands.pop_back();
    // Read after both windows are open, so the later comparison covers the restart alone.
    const std::size_t statsRequests = env.library.statsRequests.size();
    for (plots::CGraphWnd* w : std::initializer_list<plots::CGraphWnd*>{duty.get(), devices.get()}) {
        w->ExecuteCommand(plots::cmd::kStopAll, 0);
        w->ExecuteCommand(plots::cmd::kStartAll, 0);
    }
    EXPECT_EQ(duty->DutySettings().Trace(0)->GetChannelId(), L"ch6");
    EXPECT_EQ(duty->DutySettings().Trace(1)->GetChannelId(), L"empty");
    EXPECT_TRUE(duty->DutySettings().Trace(1)->IsOn()) << "the row stays on, with nothing to read";
    EXPECT_EQ(devices->DevicesSettings().GetChannelId(), L"empty");
    EXPECT_EQ(Item(*panel, CChartControlDvT::kChannel).GetValue(), L"(none)");
    // The 15 entries less the 5 GHz band name and its two channels leave 12: one band name and
    // eleven channels.
    EXPECT_EQ(Item(*panel, CChartControlDvT::kChannel).GetConstraints().size(), 12u);
    EXPECT_EQ(notices, 2) << "once for each chart";
    EXPECT_EQ(env.library.statsRequests.size(), statsRequests) << "the empty band has no runtime id to ask for";

    // A later start finds nothing to move.
    duty->ExecuteCommand(plots::cmd::kStartAll, 0);
    devices->ExecuteCommand(plots::cmd::kStartAll, 0);
    // The moved settings already hold the empty channel, so another start must not report them
    // again.
    EXPECT_EQ(notices, 2);
}

// Separates a band selected whole from one selected in part. band-5 is marked kPartBand and gives
// only ch40, while all eleven 2.4 GHz channels are chosen, which makes an axis of 12.
TEST_F(ChartPanelsTest, ASessionStartGivesWholeBandsTheChannelsMonitoredNow) {
    auto w = Open<CChartWndDvCh>([&](CChartWndDvCh& d) {
        CChannelSetSettings& set = d.ChannelSettings().Channels();
        set.SetBandState(L"band-5", CChannelSetSettings::kPartBand);
        set.ClearSelection();
        for (int c = 1; c <= 11; ++c)
            set.SelectChannel(L"ch" + std::to_wstring(c), c - 1);
        // ch40 follows at position 11, after ch1 to ch11 at positions 0 to 10.
        set.SelectChannel(L"ch40", 11);
    });
    ASSERT_EQ(w->Axis().Count(), 12);
    // The next session monitors channel 12 too: the whole 2.4 GHz band takes it in its place; the
    // 5 GHz band keeps its one channel.
    const std::int64_t centre = 2467000000;
    env.sources.bands[0].channels.push_back({L"ch12", L"2.4 GHz Channel 12", L"12", 12, centre - 11000000, centre + 11000000});
    w->ExecuteCommand(plots::cmd::kStopAll, 0);
    w->ExecuteCommand(plots::cmd::kStartAll, 0);
    ASSERT_EQ(w->Axis().Count(), 13);
    // The new channel takes position 11 beside its own band and pushes ch40 to 12; adding it at
    // the end of the axis would fail here.
    EXPECT_EQ(w->Axis().At(11).id, L"ch12");
    EXPECT_EQ(w->Axis().At(12).id, L"ch40");
    // The X axis has one unit per channel, so its maximum must follow the count to 13.
    EXPECT_EQ(w->Chart().model().axis(platform::chart::AxisId::X).maximum(), 13);
}

// Exercises the category items with a known name, an unknown name and an id that is no longer
// listed, then moves the chart from a band to a single channel.
TEST_F(ChartPanelsTest, DeviceCategoriesAreChosenByNameAllDevicesFirst) {
    auto w = Open<CChartWndDvT>([&](CChartWndDvT& d) {
        d.DevicesSettings().SetChannel(Channel(env.sources, L"band-24"));
        d.DevicesSettings().Trace(0)->SetOn(true);
    });
    auto* panel = dynamic_cast<CChartControlDvT*>(w->ControlPanel());
    ASSERT_NE(panel, nullptr);
    // The all-devices text stands first, outside the sort; the eight names after it are in
    // code-point order, as CategoriesOf produces them.
    const std::vector<std::wstring> list = {LoadResString(ids::kAllDevices), L"Adjacent", L"Bluetooth", L"Co-channel",
                                            L"Microwave oven", L"Other networks", L"Own networks", L"Unknown",
                                            L"Video sender"};
    EXPECT_EQ(Item(*panel, CChartControlDvT::kCategory0).GetConstraints(), list);
    EXPECT_EQ(Item(*panel, CChartControlDvT::kCategory0).GetValue(), list[0]);

    ASSERT_TRUE(Choose(*panel, CChartControlDvT::kCategory0 + 1, L"Bluetooth"));
    EXPECT_EQ(w->DevicesSettings().Trace(1)->GetCategoryId(), 2);
    // Nine characters cover just the word Bluetooth; what follows it in the trace name is left
    // open.
    EXPECT_EQ(w->GetTraceName(1).substr(0, 9), L"Bluetooth");
    ASSERT_TRUE(Choose(*panel, CChartControlDvT::kCategory0 + 1, L"Not a category"));
    // An unknown name does not keep the previous id 2 but stores 0.
    EXPECT_EQ(w->DevicesSettings().Trace(1)->GetCategoryId(), 0);

    // A category the library no longer has: the item keeps its text.
    ASSERT_TRUE(Choose(*panel, CChartControlDvT::kCategory0 + 2, L"Video sender"));
    // The id is changed in the settings directly, so the panel is then asked to update. 99 has no
    // name to show, and the earlier text must remain.
    w->DevicesSettings().Trace(2)->SetCategoryId(99);
    panel->UpdateItem(plots::panel::kTraceOn0, false);
    EXPECT_EQ(Item(*panel, CChartControlDvT::kCategory0 + 2).GetValue(), L"Video sender");

    // The channel or band by name; the chart restarts on it.
    const std::size_t before = Requests();
    ASSERT_TRUE(Choose(*panel, CChartControlDvT::kChannel, L"2.4 GHz Channel 6"));
    EXPECT_EQ(w->DevicesSettings().GetChannelId(), L"ch6");
    // The restart is checked as more requests, not as an exact number; the last statistics request
    // must carry the runtime id of channel 6.
    EXPECT_GT(Requests(), before);
    EXPECT_EQ(env.library.statsRequests.back().runtimeId, 6);
}

// Starts in the mode where the duty type item exists, compares the chart by category with the
// chart of totals, then leaves that mode and expects the item to go.
TEST_F(ChartPanelsTest, TheDutyTypeIsOfferedInWifiModeAndChoosingTheTotalLeavesOneSeries) {
    // Channel 6 carries 60 from category 1 and 10 from the unattributed share -3; channel 1
    // carries 20 unattributed. By category that makes two series, and as a total it makes one.
    env.library.summaries = {{6, 1, 60.0f, 1}, {6, -3, 10.0f, 2}, {1, -3, 20.0f, 2}};
    auto w = Open<CChartWndDCvCh>();
    auto* panel = dynamic_cast<CChartControlDCvCh*>(w->ControlPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Item(*panel, CChartControlDCvCh::kDutyType).GetConstraints(), TimeChartChoices::DutyTypeTexts());
    EXPECT_EQ(Item(*panel, CChartControlDCvCh::kDutyType).GetValue(), LoadResString(ids::kDutyByCategory));
    EXPECT_EQ(w->Chart().model().seriesCount(), 2);

    ASSERT_TRUE(Choose(*panel, CChartControlDCvCh::kDutyType, LoadResString(ids::kDutyTotal)));
    EXPECT_EQ(w->DutySettings().GetTypeDutyCycle(), 2);
    EXPECT_EQ(w->Chart().model().seriesCount(), 1);
    // Channel 6 is at position 5 because positions count from 0 and the axis begins with channel
    // 1; its value is 60 + 10.
    EXPECT_EQ(w->Chart().model().value(0, 5), 70.0);

    // Outside Wi-Fi band mode the grid holds the channel selection only.
    env.sources.bandMode = 2;
    // The mode is changed in the source alone, so the panel has to be told to update. Finding the
    // first channel item afterwards shows that the grid was not simply emptied.
    panel->UpdateItem(plots::panel::kChannelGroup, false);
    EXPECT_EQ(panel->Grid().FindItem(CChartControlDCvCh::kDutyType), nullptr);
    EXPECT_NE(panel->Grid().FindItem(CChannelSetGrid::kFirstId), nullptr);
}

} // namespace
} // namespace charts
