// Colour blending, the spectrogram's colour scale and the theme rows.

#include "kestrane/src/uiutil/UIUtilities.h"
#include "kestrane/src/uiutil/UiColors.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

namespace {

// The size of the weight selects its unit, so 99 is nearly everything and 100 only a tenth. The
// weight belongs to the first colour.
TEST(UiColorsTest, BlendWeightsBelowOneHundredArePercentOthersPerMille) {
    const ColorRef theme = MakeRgb(162, 192, 246);
    const ColorRef white = MakeRgb(255, 255, 255);
    // 300 per mille: 30 % of the theme colour, 70 % white.
    EXPECT_EQ(BlendColors(theme, white, 300), MakeRgb((300 * 162 + 700 * 255 + 500) / 1000,
                                                     (300 * 192 + 700 * 255 + 500) / 1000, (300 * 246 + 700 * 255 + 500) / 1000));
    EXPECT_EQ(BlendColors(MakeRgb(0, 0, 0), MakeRgb(200, 100, 50), 50), MakeRgb(100, 50, 25));
    // 100 is per mille: 10 %.
    EXPECT_EQ(BlendColors(MakeRgb(250, 0, 0), MakeRgb(0, 0, 0), 100), MakeRgb(25, 0, 0));
    EXPECT_EQ(BlendColors(theme, white, 300) >> 24, 0u) << "the fourth byte is 0";
}

// Samples the scale at its ends and quarters; it has an entry for each hundredth from 0 to 100.
TEST(UiColorsTest, ColorScaleRunsFromBlueToRed) {
    const auto scale = MakeColorScale();
    EXPECT_EQ(scale[0], MakeRgb(0, 12, 255));
    EXPECT_EQ(scale[25], MakeRgb(0, 243, 243));
    EXPECT_EQ(scale[50], MakeRgb(12, 255, 12));
    EXPECT_EQ(scale[75], MakeRgb(243, 243, 0));
    EXPECT_EQ(scale[100], MakeRgb(255, 12, 0));
    // The fraction is cut, not rounded: 99.9 gives entry 99, and only a full 1.0 reaches the last
    // entry.
    EXPECT_EQ(GetColorScaleColor(0.999f), scale[99]);
    EXPECT_EQ(GetColorScaleColor(1.0f), scale[100]);
}

// An unknown name and a switched-off style both lead to row 0, so a caller gets a usable row
// either way.
TEST(UiColorsTest, ThemeRowsMatchTheStyleNameExactly) {
    EXPECT_EQ(SelectThemeRow(true, "NormalColor"), 0);
    EXPECT_EQ(SelectThemeRow(true, "HomeStead"), 1);
    EXPECT_EQ(SelectThemeRow(true, "Metallic"), 2);
    EXPECT_EQ(SelectThemeRow(true, "metallic"), 0) << "case differs: the fallback row";
    EXPECT_EQ(SelectThemeRow(false, "Metallic"), 0) << "visual style off";
}

TEST(UiColorsTest, DetectThemeReadsTheUsersVisualStyle) {
    ConsoleEnvironment env;
    UIUtilities::Instance();
    platform::Registry user(platform::RegistryScope::User);
    user.setString(UIUtilities::kThemeKey, "ThemeActive", L"1");
    user.setString(UIUtilities::kThemeKey, "ColorName", L"HomeStead");
    // The colours follow the registry only when detection runs, so it is repeated after each
    // change.
    DetectThemeColor();
    EXPECT_EQ(GetThemeColor(0), MakeRgb(208, 222, 170));
    // ColorName still says HomeStead, so the return to the first row's colours is due to
    // ThemeActive alone.
    user.setString(UIUtilities::kThemeKey, "ThemeActive", L"0");
    DetectThemeColor();
    EXPECT_EQ(GetThemeColor(0), MakeRgb(162, 192, 246));
    EXPECT_EQ(GetThemeColor(1), MakeRgb(255, 194, 115));
    ASSERT_NE(UIUtilities::GetBoldFont(), nullptr);
    EXPECT_TRUE(UIUtilities::GetBoldFont()->bold());
    // Release gives up the bold font, so a pointer obtained earlier must not be used after it.
    UIUtilities::Release();
    EXPECT_EQ(UIUtilities::GetBoldFont(), nullptr);
}

} // namespace
