/*
 * Checks ChartAxis by itself, without a model or widget: the labels, steps, grid lines and ticks
 * that follow from its range and properties, and the reports of its changes. Several tests keep
 * changing one axis, so later expectations rest on settings left by the lines before them.
 */
#include "platform/chart/ChartAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::chart {
namespace {

// Reduces labels() to its texts in order, so a missing, extra or misplaced label shows as a
// difference between two lists.
std::vector<std::wstring> texts(const ChartAxis& axis) {
    std::vector<std::wstring> out;
    for (const AxisLabel& l : axis.labels())
        out.push_back(l.text);
    return out;
}

TEST(ChartAxisTest, NumericLabelsAtEveryStepScaledByTheFactor) {
    ChartAxis axis;
    axis.setMinimum(-600);
    axis.setMaximum(0);
    axis.setStep(60);
    axis.setLabelFactor(1.0 / 60);
    EXPECT_EQ(texts(axis), (std::vector<std::wstring>{L"-10", L"-9", L"-8", L"-7", L"-6", L"-5", L"-4", L"-3",
                                                       L"-2", L"-1", L"0"}));
    // The factor scales the text only: the label at position 3 reads "-7", but its value stays in
    // axis units, -600 + 3 * 60 = -420.
    const std::vector<AxisLabel> labels = axis.labels();
    EXPECT_EQ(labels[3].position, 3);
    EXPECT_DOUBLE_EQ(labels[3].value, -420);
}

TEST(ChartAxisTest, LabelTextsReplaceNumbersAtTheirPositions) {
    ChartAxis axis;
    axis.setMinimum(-100);
    axis.setMaximum(0);
    axis.setStep(10);
    axis.setLabelText(0, L"low");
    // An empty text hides the label, here the one for -50, instead of falling back to the number.
    // Position 20 lies past the last one, 100 / 10 = 10, and adds nothing.
    axis.setLabelText(5, L"");
    axis.setLabelText(10, L"top");
    axis.setLabelText(20, L"past the end");
    EXPECT_EQ(texts(axis), (std::vector<std::wstring>{L"low", L"-90", L"-80", L"-70", L"-60", L"-40", L"-30",
                                                       L"-20", L"-10", L"top"}));

    // With text-only labels, only the positions given a text show anything.
    axis.setLabelStyle(kLabelTextOnly);
    axis.setLabelText(5, L"mid");
    EXPECT_EQ(texts(axis), (std::vector<std::wstring>{L"low", L"mid", L"top"}));
    // The position is the index on the axis, not in the returned list: the second label shown
    // still stands at 5.
    EXPECT_EQ(axis.labels()[1].position, 5);

    axis.clearLabelTexts();
    EXPECT_TRUE(axis.labels().empty());
}

TEST(ChartAxisTest, RangesAndStepsNoAxisCanDrawFallBack) {
    ChartAxis axis;
    // A range without width spans one unit.
    axis.setMinimum(2400);
    axis.setMaximum(2400);
    EXPECT_DOUBLE_EQ(axis.low(), 2400);
    EXPECT_DOUBLE_EQ(axis.high(), 2401);
    EXPECT_DOUBLE_EQ(axis.maximum(), 2400); // read back as set

    axis.setMinimum(0);
    axis.setMaximum(50);
    axis.setStep(0); // no step: ten divisions
    EXPECT_DOUBLE_EQ(axis.effectiveStep(), 5);
    EXPECT_EQ(axis.divisionCount(), 10);
    axis.setStep(1e-9); // more positions than any axis can show
    EXPECT_DOUBLE_EQ(axis.effectiveStep(), 5);
    axis.setStep(7); // a span that is no whole number of steps ends on the last whole step
    // 50 / 7 is about 7.14, so the last position is at 7 * 7 = 49.
    EXPECT_EQ(axis.divisionCount(), 7);
    axis.setMaximum(0.3);
    // In floating point 0.3 / 0.1 comes out just below 3; plain truncation would lose the last
    // position.
    axis.setStep(0.1); // ... and one that is, up to rounding, keeps its last position
    EXPECT_EQ(axis.divisionCount(), 3);

    EXPECT_FALSE(axis.setMinimum(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(axis.setMaximum(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(axis.setLabelText(-1, L"x"));
    // The refused calls left the minimum of 0 from above in place.
    EXPECT_DOUBLE_EQ(axis.minimum(), 0);
}

TEST(ChartAxisTest, GridMinorTicksAndTickMarksFollowTheProperties) {
    ChartAxis axis;
    // With G at -1 every tested position has a grid line, with 0 none has, and with 2 every second
    // one, counted from position 0.
    const struct {
        int g;
        bool at0, at1, at2, at3;
    } grid[] = {{-1, true, true, true, true}, {0, false, false, false, false}, {2, true, false, true, false}};
    for (const auto& c : grid) {
        axis.setProperty(AxisProperty::G, c.g);
        EXPECT_EQ(axis.gridAt(0), c.at0) << c.g;
        EXPECT_EQ(axis.gridAt(1), c.at1) << c.g;
        EXPECT_EQ(axis.gridAt(2), c.at2) << c.g;
        EXPECT_EQ(axis.gridAt(3), c.at3) << c.g;
    }
    EXPECT_TRUE(axis.tickMarks());
    axis.setProperty(AxisProperty::H, 0);
    EXPECT_FALSE(axis.tickMarks());
    EXPECT_FALSE(axis.minorTicks());
    // Minor ticks have a switch of their own: F turns them on although H has just turned the tick
    // marks off.
    axis.setProperty(AxisProperty::F, 1);
    EXPECT_TRUE(axis.minorTicks());

    axis.setMinimum(0);
    axis.setMaximum(10);
    EXPECT_TRUE(axis.minorTickValues().empty());
    // Without a minor step there are no values, even with F on. With 2.5 both ends of the range
    // are included, so four intervals give five values.
    axis.setMinorStep(2.5);
    EXPECT_EQ(axis.minorTickValues(), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
}

TEST(ChartAxisTest, EveryChangeIsReported) {
    int changes = 0;
    ChartAxis axis([&] { ++changes; });
    axis.setMinimum(1);
    axis.setLabelText(0, L"a");
    axis.setProperty(AxisProperty::G, 0);
    axis.setGridColour(Colour::fromColorRef(0x808080));
    // The count is exact, so a setter that reports twice fails here just like one that stays
    // silent.
    EXPECT_EQ(changes, 4);
    axis.setMinimum(std::numeric_limits<double>::quiet_NaN()); // refused, nothing changed
    EXPECT_EQ(changes, 4);
}

} // namespace
} // namespace platform::chart
