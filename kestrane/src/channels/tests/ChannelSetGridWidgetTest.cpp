/*
 * Builds a channel grid from two categories, then changes one category's combo and its range,
 * checking what the recording target receives. The combo's two child items hold the ends of the
 * range and follow its selection. The restart counter runs through the whole test, so the expected
 * counts depend on the order of the steps.
 */
#include "kestrane/src/channels/CChannelSetGrid.h"
#include "kestrane/src/channels/tests/RecordingChannelSet.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/propgrid/PropertyGrid.h"

#include <gtest/gtest.h>

namespace {

// The grid's items carry the model's state, and a choice in the grid reaches the chart's channel set
// and restarts the chart.
TEST(ChannelSetGridWidget, ItemsFollowTheChoiceAndEveryChangeRestartsTheChart) {
    ConsoleEnvironment env;
    RecordingChannelSet target;
    // B stays at mode 0, so b1 closes both selections below, at index 2 and then 1.
    target.modes[L"B"] = 0;
    int restarts = 0;
    CChannelSetGrid grid(target, [&] { ++restarts; });
    platform::propgrid::PropertyGrid view;
    // True marks a category, false a channel under it. Building alone already fires the restart
    // callback once.
    grid.BuildItems(view, {{L"A", true}, {L"a1", false}, {L"a2", false}, {L"B", true}, {L"b1", false}});
    EXPECT_EQ(restarts, 1);

    auto* categoryA = dynamic_cast<CPropGridItemCombo*>(view.FindItem(CChannelSetGrid::kFirstId));
    ASSERT_NE(categoryA, nullptr);
    ASSERT_EQ(categoryA->GetChildren().size(), 2u);
    auto* fromA = static_cast<CPropGridItem*>(categoryA->GetChildren()[0].get());
    auto* toA = static_cast<CPropGridItem*>(categoryA->GetChildren()[1].get());
    EXPECT_EQ(categoryA->GetCurSel(), 2);
    EXPECT_TRUE(fromA->GetReadOnly());
    EXPECT_EQ(toA->GetID(), CChannelSetGrid::kFirstId + 1);

    categoryA->SetCurSel(1);
    ASSERT_TRUE(grid.OnItemChanged(controls::kPgnStateChanged, categoryA));
    EXPECT_EQ(restarts, 2);
    EXPECT_FALSE(fromA->GetReadOnly());
    EXPECT_EQ(fromA->GetValue(), L"a1");
    EXPECT_EQ(toA->GetValue(), L"a2");
    EXPECT_EQ(fromA->GetConstraints(), (std::vector<std::wstring>{L"a1", L"a2"}));
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a1", 0}, {L"a2", 1}, {L"b1", 2}}));

    // Moving the start to a2 leaves a2 as the only possible end, so the range cannot run
    // backwards, and a1 leaves the selection.
    fromA->SetValue(L"a2");
    ASSERT_TRUE(grid.OnItemChanged(controls::kPgnValueChanged, fromA));
    EXPECT_EQ(toA->GetConstraints(), std::vector<std::wstring>{L"a2"});
    EXPECT_EQ(target.selected, (std::map<std::wstring, int>{{L"a2", 0}, {L"b1", 1}}));

    // An ID just past the grid's range must be refused without another restart.
    CPropGridItem other(L"elsewhere");
    other.SetID(CChannelSetGrid::kLastId + 1);
    EXPECT_FALSE(grid.OnItemChanged(controls::kPgnValueChanged, &other));
    EXPECT_EQ(restarts, 3);
}

} // namespace
