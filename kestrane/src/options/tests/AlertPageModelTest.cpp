// The alert page's rules: which cells can be edited, which values a cell takes (else the message),
// what Defaults touches, and what Apply stores.

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/options/AlertPageModel.h"

#include <gtest/gtest.h>

namespace {

using M = AlertPageModel;

// Each high and low pair starts in an order that Commit accepts. Duty cycles have high above low,
// as in 80 and 50. The inverted rows are the other way round: -85 against -75 for power and 20
// against 40 for the ratio.
void Fill(CAlertSettings& a) {
    a.totalDutyCycleHigh = 80;
    a.totalDutyCycleLow = 50;
    a.bssMaxPowerHigh = -85;
    a.bssMaxPowerLow = -75;
    a.trustedApCountThreshold = 4;
    a.interfererDutyCycleHigh = 60;
    a.interfererDutyCycleLow = 30;
    a.bssInterfererPowerRatioHigh = 20;
    a.bssInterfererPowerRatioLow = 40;
    a.channelAlertEnabled = 1;
    a.deviceAlertEnabled = 1;
    a.viduvudaAlertEnabled = 1;
    a.securityAlertEnabled = 1;
}

// The stored alerts of these tests.
struct Stored : CAlertSettings {
    Stored() { Fill(*this); }
};

TEST(AlertPageModelTest, CellEditsTakeValuesInRangeAndInOrder) {
    struct Case {
        const char* name;
        int grid, row, column;
        const wchar_t* text;
        // Holds the expected message, or nothing when the edit must be accepted.
        std::optional<std::uint32_t> refused;
        int stored; // the cell's value afterwards
    };
    // Each case is judged against the values from Fill. A high of 40 is refused because the low is
    // 50, while 50 itself is taken, so equal thresholds are allowed. After a refusal the cell must
    // keep its old value, which is why refused cases expect the starting number, such as 80 after
    // typing 150.
    const Case cases[] = {
        {"percent above 100", M::kChannelGrid, 0, 1, L"150", M::kOutOfRange, 80},
        {"percent below 0", M::kChannelGrid, 0, 2, L"-1", M::kOutOfRange, 50},
        {"duty cycle high below low", M::kChannelGrid, 0, 1, L"40", M::kHighBelowLow, 80},
        {"duty cycle low above high", M::kChannelGrid, 0, 2, L"90", M::kHighBelowLow, 50},
        {"duty cycle high equal to low", M::kChannelGrid, 0, 1, L"50", std::nullopt, 50},
        {"bss power (inverted) high above low", M::kChannelGrid, 1, 1, L"-70", M::kHighAboveLow, -85},
        {"bss power low below high", M::kChannelGrid, 1, 2, L"-90", M::kHighAboveLow, -75},
        {"bss power high taken", M::kChannelGrid, 1, 1, L"-95", std::nullopt, -95},
        {"bss power above 0", M::kChannelGrid, 1, 2, L"5", M::kOutOfRange, -75},
        {"air quality minimum is 1", M::kChannelGrid, 4, 2, L"0", M::kOutOfRange, 0},
        {"count row takes 10000", M::kChannelGrid, 5, 2, L"10000", std::nullopt, 10000},
        {"count row refuses 10001", M::kChannelGrid, 5, 2, L"10001", M::kOutOfRange, 4},
        {"leading blanks, sign, trailing text", M::kChannelGrid, 0, 2, L"  +42abc", std::nullopt, 42},
        {"no digits reads 0", M::kDeviceGrid, 0, 2, L"x", std::nullopt, 0},
        {"huge number is out of range", M::kDeviceGrid, 0, 1, L"99999999999999999999", M::kOutOfRange, 60},
        {"spectrum ratio (inverted)", M::kSpectrumGrid, 2, 1, L"50", M::kHighAboveLow, 20},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps an accepted edit from moving the limits that the next
        // case is checked against.
        M model;
        model.Load(Stored(), true);
        const auto refusal = model.Commit(c.grid, c.row, c.column, c.text);
        EXPECT_EQ(refusal ? std::optional<std::uint32_t>(refusal->message) : std::nullopt, c.refused) << c.name;
        const M::Row& row = model.Rows(c.grid)[static_cast<std::size_t>(c.row)];
        // Column 1 is the high threshold and column 2 the low one; column 0 holds the caption.
        EXPECT_EQ(c.column == 1 ? row.high : row.low, c.stored) << c.name;
    }
    M model;
    model.Load(Stored(), true);
    // A range refusal also carries its limits, which FormatRange puts in place of %1 and %2.
    const auto range = model.Commit(M::kChannelGrid, 0, 1, L"150");
    ASSERT_TRUE(range);
    EXPECT_EQ(M::FormatRange(L"from %1 to %2.", range->minimum, range->maximum), L"from 0 to 100.");
}

TEST(AlertPageModelTest, CountRowsAndCaptionsCannotBeEdited) {
    M model;
    model.Load(Stored(), true);
    ASSERT_EQ(model.Rows(M::kChannelGrid).size(), 9u);
    // Rows 5 to 8 are the count rows. They have a single threshold, kept in the low column.
    for (int row = 5; row < 9; ++row) {
        EXPECT_TRUE(model.IsReadOnly(M::kChannelGrid, row, 1)) << row;
        EXPECT_FALSE(model.IsReadOnly(M::kChannelGrid, row, 2)) << row;
        EXPECT_EQ(model.CellText(M::kChannelGrid, row, 1), L"") << "no high threshold shows nothing";
        // An ignored edit returns no refusal, just like an accepted one, so the check of the
        // stored value below is what tells them apart.
        EXPECT_FALSE(model.Commit(M::kChannelGrid, row, 1, L"3")) << "ignored";
        EXPECT_EQ(model.Rows(M::kChannelGrid)[static_cast<std::size_t>(row)].high, M::kNoThreshold);
    }
    EXPECT_EQ(model.CellText(M::kChannelGrid, 5, 2), L"4");
    EXPECT_TRUE(model.IsReadOnly(M::kDeviceGrid, 0, 0)) << "caption column";
    EXPECT_FALSE(model.IsReadOnly(M::kDeviceGrid, 0, 1));
    EXPECT_EQ(model.Rows(M::kSpectrumGrid).size(), 3u);
    EXPECT_EQ(model.Rows(M::kDeviceGrid).size(), 1u);
}

TEST(AlertPageModelTest, SwitchesShowTheirFlagsOnlyInTheWifiBandModeAndAreKeptOtherwise) {
    Stored stored;
    M model;
    // Loaded outside the Wi-Fi band mode, the getters must report off although Fill set several
    // flags to 1. Apply must not mistake that display for the user's choice; only a switch set
    // through SetSwitch counts as one.
    model.Load(stored, false);
    for (int s = 0; s < M::kSwitchCount; ++s) EXPECT_FALSE(model.GetSwitch(static_cast<M::Switch>(s))) << s;
    EXPECT_FALSE(model.IsGridEnabled(M::kChannelGrid));
    model.SetSwitch(M::kChannelBss, true); // the user set this one
    Stored out;
    model.Apply(out);
    EXPECT_EQ(out.channelAlertEnabled, 1) << "shown off outside Wi-Fi, not stored as off";
    EXPECT_EQ(out.securityAlertEnabled, 1);
    EXPECT_EQ(out.channelAlertOnBssEnabled, 1) << "set by the user";

    // Loading the same settings in the Wi-Fi band mode shows the real flags, and a switch turned
    // off there is stored as 0.
    model.Load(stored, true);
    EXPECT_TRUE(model.GetSwitch(M::kChannel));
    EXPECT_TRUE(model.IsGridEnabled(M::kChannelGrid));
    model.SetSwitch(M::kDevice, false);
    model.Apply(out);
    EXPECT_EQ(out.deviceAlertEnabled, 0);
}

TEST(AlertPageModelTest, ApplyStoresRowsByKindAndTheSelectedCategories) {
    Stored stored;
    stored.AddSelectedCategory(7);
    M model;
    model.Load(stored, true);
    EXPECT_TRUE(model.Categories().empty()) << "none before a sensor";
    Stored out;
    out.AddSelectedCategory(7);
    // Without a category list the model has no ticks to store, so an empty result here would wipe
    // the user's choice.
    model.Apply(out);
    EXPECT_EQ(out.GetSelectedCategories(), std::vector<std::int32_t>{7}) << "no list: the choice stays";

    // The initial ticks come from the settings passed in, where only category 7 is selected.
    model.SetCategories({{7, L"Microwave"}, {9, L"Camera"}, {-2, L"Unknown"}}, stored);
    EXPECT_TRUE(model.Categories()[0].selected);
    EXPECT_FALSE(model.Categories()[1].selected);
    // The argument is a position in the list, not a category id. Position 0 turns id 7 off and
    // position 1 turns id 9 on, which leaves 9 as the only stored category.
    model.ToggleCategory(0);
    model.ToggleCategory(1);
    model.ToggleCategory(99); // out of range: nothing
    // Commit returns a refusal or nothing, so false means the value was taken. The three edits use
    // different grids and rows to check that each row reaches its own field: channel row 3 is
    // snrLow, spectrum row 0 is totalChannelUtilizationHigh and channel row 8 is
    // interfererCountThreshold.
    ASSERT_FALSE(model.Commit(M::kChannelGrid, 3, 2, L"25"));
    ASSERT_FALSE(model.Commit(M::kSpectrumGrid, 0, 1, L"95"));
    ASSERT_FALSE(model.Commit(M::kChannelGrid, 8, 2, L"12"));
    model.Apply(out);
    EXPECT_EQ(out.GetSelectedCategories(), std::vector<std::int32_t>{9});
    EXPECT_EQ(out.snrLow, 25);
    EXPECT_EQ(out.totalChannelUtilizationHigh, 95);
    EXPECT_EQ(out.interfererCountThreshold, 12);
    EXPECT_EQ(out.adHocCountThreshold, stored.adHocCountThreshold) << "not on this page";
    // A row nobody edited is written back with the value it was loaded with.
    EXPECT_EQ(out.totalDutyCycleHigh, 80);
}

TEST(AlertPageModelTest, DefaultsTouchOnlyTheTabOnShow) {
    Stored stored;
    // These defaults differ from the values in Fill, so a restored field can be told from an
    // untouched one.
    CAlertSettings defaults;
    defaults.totalDutyCycleHigh = 70;
    defaults.interfererDutyCycleHigh = 65;
    defaults.deviceAlertEnabled = 0;
    defaults.securityAlertEnabled = 0;
    defaults.AddSelectedCategory(9);
    M model;
    model.Load(stored, true);
    model.SetCategories({{7, L"Microwave"}, {9, L"Camera"}}, stored);
    ASSERT_FALSE(model.Commit(M::kChannelGrid, 0, 2, L"55")); // a pending edit on another tab
    // Restoring the device tab covers its grid, the device and security switches and the category
    // ticks. The 55 typed on the channel tab must survive it.
    model.RestoreTab(M::kDeviceTab, defaults, true);
    EXPECT_EQ(model.Rows(M::kDeviceGrid)[0].high, 65);
    EXPECT_FALSE(model.GetSwitch(M::kDevice));
    EXPECT_FALSE(model.GetSwitch(M::kSecurity));
    EXPECT_TRUE(model.Categories()[1].selected);
    EXPECT_TRUE(model.GetSwitch(M::kChannel)) << "channel tab untouched";
    EXPECT_EQ(model.Rows(M::kChannelGrid)[0].low, 55);
    EXPECT_EQ(model.Rows(M::kChannelGrid)[0].high, 80);
    // Restoring the channel tab replaces 80 with the default 70, while the count rows must still
    // have no high threshold.
    model.RestoreTab(M::kChannelTab, defaults, true);
    EXPECT_EQ(model.Rows(M::kChannelGrid)[0].high, 70);
    EXPECT_EQ(model.Rows(M::kChannelGrid)[5].high, M::kNoThreshold);
}

} // namespace
