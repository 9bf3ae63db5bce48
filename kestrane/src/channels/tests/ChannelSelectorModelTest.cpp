#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/tests/BBCTestBed.h"
#include "kestrane/src/channels/ChannelSelectorModel.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

const std::wstring kAll24 = ids::plan(17);    // every 2.4 GHz channel, 1 to 14
const std::wstring kCustom24 = ids::plan(18); // the custom 2.4 GHz plan
const std::wstring kBand24 = ids::band(14);   // 2.4 GHz

class ChannelSelectorModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bed.catalogue->Init()); }

    // A model of n cells, none of them a known channel.
    ChannelSelectorModel Sized(int n, float h = 1.0f, float v = 1.0f) {
        BBCChannelPlan plan;
        for (int i = 0; i < n; ++i) plan.GetChannelIds().push_back(BBCChannelizationID());
        ChannelSelectorModel model;
        model.SetScale(h, v);
        model.SetChannelPlan(*bed.catalogue, plan);
        return model;
    }
    std::vector<std::wstring> Names(const ChannelSelectorModel& model) {
        std::vector<std::wstring> names;
        for (int i = 0; i < model.GetCellCount(); ++i) names.push_back(model.GetCell(i).name);
        return names;
    }
    std::vector<bool> Marks(const ChannelSelectorModel& model) {
        std::vector<bool> marks;
        for (int i = 0; i < model.GetCellCount(); ++i) marks.push_back(model.GetCheck(i));
        return marks;
    }

    BBCTestBed bed;
};

TEST_F(ChannelSelectorModelTest, GridSizeFollowsCellCountAndScale) {
    struct Case {
        int cells;
        float h, v;
        int width, height;
    } const cases[] = {
        {13, 1.0f, 1.0f, 6 + 13 * 18 + 12 * 3, 6 + 28}, // one row: 276 x 34
        {50, 1.0f, 1.0f, 423, 96},                      // 20 columns, 3 rows
        {20, 1.0f, 1.0f, 423, 34},                      // exactly one full row
        {21, 1.0f, 1.0f, 423, 65},                      // a second row for one cell
        {1, 1.5f, 2.0f, 2 * 4 + 27, 2 * 6 + 56},        // each length scaled and truncated
        {0, 1.0f, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const ChannelSelectorModel model = Sized(c.cells, c.h, c.v);
        int width = -1, height = -1;
        model.FitSize(width, height);
        EXPECT_EQ(width, c.width) << c.cells << " cells at " << c.h;
        EXPECT_EQ(height, c.height) << c.cells << " cells at " << c.v;
    }
}

TEST_F(ChannelSelectorModelTest, HitTestFindsCellsAndMissesMarginsGapsAndEmptyPlaces) {
    const ChannelSelectorModel model = Sized(22);
    struct Case {
        int x, y, cell;
    } const cases[] = {
        {3, 3, 0},      // first cell's corner
        {20, 30, 0},    // its last pixel
        {21, 10, -1},   // gap between columns
        {24, 10, 1},    // second cell
        {10, 31, -1},   // gap between rows
        {10, 34, 20},   // row 2
        {2, 10, -1},    // left margin
        {10, 2, -1},    // top margin
        {3 + 2 * 21, 34, -1}, // where a 23rd cell would be
        {3 + 19 * 21, 3, 19}, // last column
    };
    for (const Case& c : cases) EXPECT_EQ(model.HitTest(c.x, c.y), c.cell) << c.x << "," << c.y;
    const ChannelSelectorModel::Rect box = model.CheckBoxRect(21);
    EXPECT_EQ(box, (ChannelSelectorModel::Rect{24 + 2, 34 + 2, 24 + 2 + 13, 34 + 2 + 13}));
}

TEST_F(ChannelSelectorModelTest, FocusWrapsAndMovesByOneCell) {
    ChannelSelectorModel model = Sized(5);
    struct Step {
        int step, focus;
    } const steps[] = {{-1, 4}, {1, 0}, {1, 1}, {1, 2}, {-1, 1}};
    for (const Step& s : steps) {
        ASSERT_TRUE(model.MoveFocus(s.step));
        EXPECT_EQ(model.GetFocusCell(), s.focus);
    }
    // A focus left beyond the cells by a smaller reload comes back into range.
    model.SetFocusCell(9);
    ASSERT_TRUE(model.MoveFocus(1));
    EXPECT_EQ(model.GetFocusCell(), 0);
    ChannelSelectorModel empty = Sized(0);
    EXPECT_FALSE(empty.MoveFocus(1));
    EXPECT_FALSE(empty.Toggle(0));
}

TEST_F(ChannelSelectorModelTest, LoadKeepsTheBandsChannelsInPlanOrderAndMarksTheSelection) {
    // The custom plan's channels: 1, 6 and 11.
    const BBCChannelPlan* all = bed.catalogue->FindChannelPlanByIdText(kAll24);
    BBCChannelIDList chosen;
    auto it = all->GetChannelIds().begin();
    chosen.push_back(*it);
    chosen.push_back(*std::next(it, 5));
    chosen.push_back(*std::next(it, 10));
    ASSERT_TRUE(bed.catalogue->SetNewCustomChannelPlanChannels(kCustom24.c_str(), chosen));

    ChannelSelectorModel model;
    ASSERT_TRUE(model.LoadChannels(*bed.catalogue, kAll24, kBand24, &kCustom24));
    ASSERT_EQ(model.GetCellCount(), 14);
    EXPECT_EQ(Names(model).front(), L"1");
    EXPECT_EQ(Names(model).back(), L"14");
    std::vector<bool> expected(14, false);
    expected[0] = expected[5] = expected[10] = true;
    EXPECT_EQ(Marks(model), expected);

    // Without a selection plan nothing is ticked; a band that holds none of the channels gives no cell.
    ASSERT_TRUE(model.LoadChannels(*bed.catalogue, kAll24, kBand24, nullptr));
    EXPECT_EQ(Marks(model), std::vector<bool>(14, false));
    ASSERT_TRUE(model.LoadChannels(*bed.catalogue, kAll24, ids::band(15), &kCustom24));
    EXPECT_EQ(model.GetCellCount(), 0);
    // Unknown plan or band: no cells.
    EXPECT_FALSE(model.LoadChannels(*bed.catalogue, L"no plan", kBand24, nullptr));
    EXPECT_EQ(model.GetCellCount(), 0);

    // Selecting by plan ticks exactly that plan's channels; no plan clears every mark.
    ASSERT_TRUE(model.LoadChannels(*bed.catalogue, kAll24, kBand24, nullptr));
    model.SetCheck(3, true);
    model.SelectPlanChannels(*bed.catalogue, false, &kCustom24);
    EXPECT_EQ(Marks(model), expected);
    model.SelectPlanChannels(*bed.catalogue, false, nullptr);
    EXPECT_EQ(Marks(model), std::vector<bool>(14, false));
}

TEST_F(ChannelSelectorModelTest, LockedOrFrozenSelectorsKeepTheirMarks) {
    ChannelSelectorModel model;
    ASSERT_TRUE(model.LoadChannels(*bed.catalogue, kAll24, kBand24, nullptr));
    ASSERT_TRUE(model.Toggle(2));
    ASSERT_TRUE(model.Toggle(4));
    BBCChannelIDList selected;
    model.GetSelectedChannels(selected);
    ASSERT_EQ(selected.size(), 2u);

    model.SetReadOnly(true);
    EXPECT_FALSE(model.Toggle(2));
    EXPECT_FALSE(model.ShowsChecked(2));
    BBCChannelIDList locked;
    model.GetSelectedChannels(locked);
    EXPECT_TRUE(locked.empty());
    model.SetReadOnly(false);
    EXPECT_TRUE(model.ShowsChecked(2));

    model.SetFrozen(true);
    EXPECT_FALSE(model.Toggle(2));
    EXPECT_TRUE(model.GetCheck(2));
    model.SetFrozen(false);

    // A checked cell without a channel is never reported.
    model.SetCheck(20, true);
    BBCChannelIDList again;
    model.GetSelectedChannels(again);
    EXPECT_EQ(again, selected);
}

// The ticks chosen on a settings page go into the custom plan, through the settings file into the
// next start, and come back as the same ticks.
TEST_F(ChannelSelectorModelTest, CheckStateRoundTripsThroughTheSettingsFile) {
    bed.Channels().SelectedPlans(BBCSettings::kWifi).AddUnique(kCustom24);
    ChannelSelectorModel page;
    ASSERT_TRUE(page.LoadChannels(*bed.catalogue, kAll24, kBand24, nullptr));
    for (int cell : {1, 2, 8, 13}) ASSERT_TRUE(page.Toggle(cell));
    BBCChannelIDList chosen;
    page.GetSelectedChannels(chosen);
    ASSERT_TRUE(bed.catalogue->SetNewCustomChannelPlanChannels(kCustom24.c_str(), chosen));
    ASSERT_TRUE(bed.settings->Save());

    bed.catalogue.reset();
    bed.settings = std::make_unique<BLocalSettings>(bed.Locations());
    CAlertSettings::Create(*bed.settings);
    BBCSettings::Create(*bed.settings);
    CNetworkFilterSettings::Create(*bed.settings);
    ASSERT_TRUE(bed.settings->Initialize());
    bed.catalogue = std::make_unique<BBCManager>(*bed.settings, shippedDefinitions());
    ASSERT_TRUE(bed.catalogue->Init());

    ChannelSelectorModel next;
    ASSERT_TRUE(next.LoadChannels(*bed.catalogue, kAll24, kBand24, &kCustom24));
    EXPECT_EQ(Marks(next), Marks(page));
    std::vector<bool> expected(14, false);
    expected[1] = expected[2] = expected[8] = expected[13] = true;
    EXPECT_EQ(Marks(next), expected);
}

} // namespace
