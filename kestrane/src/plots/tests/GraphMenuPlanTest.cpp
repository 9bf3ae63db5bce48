#include "kestrane/src/plots/GraphMenuPlan.h"

#include "kestrane/src/testing/ConsoleEnvironment.h"

#include <gtest/gtest.h>

namespace plots {
namespace {

GraphChannel Channel(bool monitored)
{
    GraphChannel c;
    c.name = L"Channel 6";
    c.startHz = 2426000000;
    c.stopHz = 2448000000;
    c.monitored = monitored;
    c.runtimeId = monitored ? 6 : -1;
    return c;
}

const MenuEntry* Find(const std::vector<MenuEntry>& entries, int command)
{
    for (const MenuEntry& e : entries)
        if (e.command == command)
            return &e;
    return nullptr;
}

class GraphMenuPlanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(console.moduleLoaded()); }
    ConsoleEnvironment console;
};

TEST_F(GraphMenuPlanTest, ChannelItemsFollowTheChannelUnderTheCursor) {
    GraphMenuPlan::Inputs in;
    auto entries = GraphMenuPlan::Build(in);
    ASSERT_EQ(entries.size(), 1u) << "without channel or time only the export";
    EXPECT_EQ(entries[0].command, GraphMenuPlan::kExport);

    in.channel = Channel(true);
    entries = GraphMenuPlan::Build(in);
    const MenuEntry* devices = Find(entries, GraphMenuPlan::kChannelDevices);
    const MenuEntry* list = Find(entries, GraphMenuPlan::kChannelInList);
    ASSERT_TRUE(devices && list);
    EXPECT_FALSE(devices->enabled) << "no channels view data";
    EXPECT_TRUE(list->enabled);
    EXPECT_NE(devices->text.find(L"Channel 6"), std::wstring::npos);
    in.channelHasData = true;
    entries = GraphMenuPlan::Build(in);
    EXPECT_TRUE(Find(entries, GraphMenuPlan::kChannelDevices)->enabled);

    // A channel that is not monitored: greyed, named as such, and not offered to the channels view.
    in.channel = Channel(false);
    entries = GraphMenuPlan::Build(in);
    devices = Find(entries, GraphMenuPlan::kChannelDevices);
    ASSERT_TRUE(devices);
    EXPECT_FALSE(devices->enabled);
    EXPECT_NE(devices->text.find(L"not monitored"), std::wstring::npos);
    EXPECT_EQ(Find(entries, GraphMenuPlan::kChannelInList), nullptr);
}

TEST_F(GraphMenuPlanTest, ReplayItemNeedsAnEarlierReferenceTime) {
    struct Case {
        std::uint32_t time, reference;
        bool shown, enabled;
    };
    const Case cases[] = {
        {0, 100, false, false},   // no time under the cursor
        {1000, 0, true, false},   // no replay buffer or capture start
        {1000, 1000, true, false}, // the reference is not before the time
        {1000, 1001, true, false},
        {1000, 999, true, true},
    };
    for (const Case& c : cases) {
        GraphMenuPlan::Inputs in;
        in.time = c.time;
        in.referenceTime = c.reference;
        in.timeText = L"12:00:00";
        const std::vector<MenuEntry> entries = GraphMenuPlan::Build(in);
        const MenuEntry* replay = Find(entries, GraphMenuPlan::kReplayFrom);
        ASSERT_EQ(replay != nullptr, c.shown) << c.time << " " << c.reference;
        if (replay) {
            EXPECT_EQ(replay->enabled, c.enabled) << c.time << " " << c.reference;
            EXPECT_TRUE(replay->text.ends_with(L"12:00:00"));
        }
    }
    EXPECT_EQ(GraphMenuPlan::ReplayOffset(1000, 940), 60);
    EXPECT_EQ(GraphMenuPlan::ReplayOffset(900, 940), 0) << "never before the buffer's start";
}

} // namespace
} // namespace plots
