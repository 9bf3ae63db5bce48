/*
 * Checks ChartModel, which holds what the chart shows: a data set is opened, written and closed,
 * and the close makes the new data visible and reports one change. Other tests cover refused
 * calls, default x values and colours, the modes that clear parts of the model, labels and
 * annotations. The program replaces the global new and delete with counting versions, which the
 * last test uses to show that repeated updates of one shape allocate nothing.
 */
#include "platform/chart/ChartModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts heap allocations of this test program, to show that updates of one shape allocate nothing.
// new and delete are replaced together, so malloc and free do pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Atomic because operator new can be called from several threads. Only differences between two
// readings mean anything, since the test framework allocates too.
std::atomic<long> g_allocations{0};
}

// Replacing the global operator also catches the allocations of standard containers and strings.
// malloc may return null for size 0, whereas new must return a valid pointer, so one byte is
// requested instead.
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Plain and sized delete both end in free, so whichever form a delete expression uses matches the
// malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace platform::chart {
namespace {

TEST(ChartModelTest, DataWrittenInAnOpenSetShowsWhenTheSetCloses) {
    ChartModel model;
    int changes = 0;
    model.setChangeListener([&] { ++changes; });

    ASSERT_TRUE(model.openDataSet(DataSet::Values, 2, 3));
    EXPECT_TRUE(model.isOpen(DataSet::Values));
    EXPECT_TRUE(model.setValue(1, 2, -50));
    EXPECT_EQ(model.seriesCount(), 0); // nothing shown yet
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(model.closeDataSet(kCloseXValues)); // the code must name the open set
    ASSERT_TRUE(model.closeDataSet(kCloseValues));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.seriesCount(), 2);
    EXPECT_EQ(model.pointCount(), 3);
    EXPECT_DOUBLE_EQ(model.value(1, 2), -50);
    EXPECT_TRUE(isNoPoint(model.value(0, 0))); // unwritten points are not drawn
    EXPECT_FALSE(model.closeDataSet(kCloseValues)); // not open any more

    // Reopening starts from what is shown: open and close alone redraws the same data.
    ASSERT_TRUE(model.openDataSet(DataSet::Values, 0, 3));
    // The write goes to the open set, so reading still gives the value shown before, until the set
    // is closed.
    EXPECT_TRUE(model.setValue(0, 0, 7));
    EXPECT_DOUBLE_EQ(model.value(0, 0), kNoPoint);
    ASSERT_TRUE(model.closeDataSet(kCloseValues));
    EXPECT_DOUBLE_EQ(model.value(0, 0), 7);
    EXPECT_DOUBLE_EQ(model.value(1, 2), -50);

    // A write outside an open set shows at once.
    EXPECT_TRUE(model.setValue(0, 1, 3));
    EXPECT_DOUBLE_EQ(model.value(0, 1), 3);
    // Two closes and one direct write make three reports; the writes into open sets made none.
    EXPECT_EQ(changes, 3);
}

TEST(ChartModelTest, ShapeChangesKeepWhatStillFitsAndSeriesCountZeroKeepsTheSeries) {
    ChartModel model;
    model.openDataSet(DataSet::Values, 3, 4);
    // Each value tells its own place: 23 belongs to series 2, point 3. Data shifted by a change of
    // shape would show at once.
    for (int s = 0; s < 3; ++s)
        for (int p = 0; p < 4; ++p)
            model.setValue(s, p, s * 10 + p);
    model.closeDataSet(kCloseValues);

    model.openDataSet(DataSet::Values, 0, 6); // first count 0: same three series, six points
    model.closeDataSet(kCloseValues);
    EXPECT_EQ(model.seriesCount(), 3);
    EXPECT_EQ(model.pointCount(), 6);
    EXPECT_DOUBLE_EQ(model.value(2, 3), 23);
    EXPECT_TRUE(isNoPoint(model.value(2, 4)));

    // Shrinking keeps the corner that still fits: series 0, point 1 holds 0 * 10 + 1 = 1.
    model.openDataSet(DataSet::Values, 1, 2);
    model.closeDataSet(kCloseValues);
    EXPECT_EQ(model.seriesCount(), 1);
    EXPECT_DOUBLE_EQ(model.value(0, 1), 1);
    EXPECT_TRUE(isNoPoint(model.value(1, 1))); // reads past the data give the no-point value
}

TEST(ChartModelTest, CallsThatCannotBeHonouredChangeNothing) {
    ChartModel model;
    // Two series of two points, one band and one line exist, so many of the calls below fail just
    // past the last valid index.
    model.openDataSet(DataSet::Values, 2, 2);
    model.closeDataSet(kCloseValues);
    model.openDataSet(DataSet::Bands, 1);
    model.closeDataSet(kCloseBands);
    model.openDataSet(DataSet::Lines, 1);
    model.closeDataSet(kCloseLines);
    // Taken after the set-up: a refused call that counted as a change would move the revision away
    // from this value.
    const std::uint64_t before = model.revision();

    EXPECT_FALSE(model.setValue(2, 0, 1));
    EXPECT_FALSE(model.setValue(0, 2, 1));
    EXPECT_FALSE(model.setValue(-1, 0, 1));
    EXPECT_FALSE(model.setXValue(0, 5, 1));
    EXPECT_FALSE(model.setPointLabel(3, 0, L"x"));
    EXPECT_FALSE(model.setBand(1, Band{}));
    EXPECT_FALSE(model.setBand(0, Band{0, 1, {}, 1})); // axis 1 does not exist
    EXPECT_FALSE(model.setLine(1, ConstantLine{}));
    EXPECT_FALSE(model.setSeriesColour(-1, {}));
    EXPECT_FALSE(model.setKind(3));
    EXPECT_FALSE(model.setElementColour(5, {}));
    EXPECT_FALSE(model.setMessage(3, L"x"));
    EXPECT_FALSE(model.applyMode(9));
    EXPECT_FALSE(model.openDataSet(5, 1, 1));
    EXPECT_FALSE(model.openDataSet(DataSet::Values, -1, 1));
    EXPECT_FALSE(model.openDataSet(DataSet::Values, 1, ChartModel::kMaxPoints + 1));
    // Both counts are within their own limits here; it is their product that is refused.
    EXPECT_FALSE(model.openDataSet(DataSet::Values, ChartModel::kMaxSeries, ChartModel::kMaxPoints));
    EXPECT_FALSE(model.closeDataSet(4096));
    EXPECT_EQ(model.axisByIndex(1), nullptr);
    EXPECT_FALSE(model.removeAnnotation(42));
    EXPECT_EQ(model.revision(), before);
    EXPECT_EQ(model.pointCount(), 2);
}

TEST(ChartModelTest, XValuesDefaultToThePointIndex) {
    ChartModel model;
    model.openDataSet(DataSet::Values, 1, 4);
    model.closeDataSet(kCloseValues);
    EXPECT_DOUBLE_EQ(model.xValue(0, 3), 3);

    // A series count of 0 keeps the one series there is.
    ASSERT_TRUE(model.openDataSet(DataSet::XValues, 0, 4));
    model.setXValue(0, 1, -595);
    // The x value is written but its set is still open, so the point index 1 is still the answer.
    EXPECT_DOUBLE_EQ(model.xValue(0, 1), 1);
    ASSERT_TRUE(model.closeDataSet(kCloseXValues));
    EXPECT_DOUBLE_EQ(model.xValue(0, 1), -595);
    // Only the written point gets an x value of its own; its neighbour stays at its index.
    EXPECT_DOUBLE_EQ(model.xValue(0, 2), 2);
}

TEST(ChartModelTest, ColoursBandsAndLinesOpenAndCloseLikeData) {
    ChartModel model;
    // A colour ref holds blue, green and red from the high byte to the low one: in 0xBCBCFC red is
    // FC = 252, green and blue are BC = 188.
    const Colour red = Colour::fromColorRef(0xBCBCFC);
    EXPECT_EQ(red, Colour::fromRgb(252, 188, 188));
    EXPECT_EQ(red.toColorRef(), 0xBCBCFCu);

    ASSERT_TRUE(model.openDataSet(DataSet::SeriesColours, 3));
    model.setSeriesColour(2, red);
    // The new colour stays hidden until the colour set is closed, as with values.
    EXPECT_NE(model.seriesColour(2), red);
    ASSERT_TRUE(model.closeDataSet(kCloseColours));
    EXPECT_EQ(model.seriesColour(2), red);
    EXPECT_NE(model.seriesColour(0), model.seriesColour(1)); // default colours tell series apart

    ASSERT_TRUE(model.openDataSet(DataSet::Bands, 2));
    EXPECT_TRUE(model.setBand(0, Band{20, 100, red, 0}));
    EXPECT_TRUE(model.setBand(1, Band{10, 20, Colour::fromColorRef(0x9FFFFF), 0}));
    EXPECT_EQ(model.bandCount(), 0);
    ASSERT_TRUE(model.closeDataSet(kCloseBands));
    EXPECT_EQ(model.bandCount(), 2);
    EXPECT_DOUBLE_EQ(model.band(1).to, 20);
    // Applying a mode takes effect at once, without opening or closing a set.
    EXPECT_TRUE(model.applyMode(kModeDropBands));
    EXPECT_EQ(model.bandCount(), 0);

    ASSERT_TRUE(model.openDataSet(DataSet::Lines, 1));
    model.setLine(0, ConstantLine{7, Colour{}, 3, 0, 0, L""});
    ASSERT_TRUE(model.closeDataSet(kCloseLines));
    // With no set open the new position shows at once, and the rest of the line, such as its style
    // 3, stays as it was.
    EXPECT_TRUE(model.setLinePosition(0, -10));
    EXPECT_DOUBLE_EQ(model.line(0).position, -10);
    EXPECT_EQ(model.line(0).style, 3);
}

TEST(ChartModelTest, ModesDropWhatTheyName) {
    ChartModel model;
    model.openDataSet(DataSet::Values, 1, 2);
    model.setValue(0, 0, 5);
    model.closeDataSet(kCloseValues);
    model.setMessage(MessagePosition::Centre, L"No channel is monitored");
    model.axis(AxisId::X).setLabelText(0, L"ch 1");
    model.openDataSet(DataSet::Bands, 1);
    model.closeDataSet(kCloseBands);

    // kModeData clears the message but leaves the bands alone.
    EXPECT_TRUE(model.applyMode(kModeData));
    EXPECT_TRUE(model.message().empty());
    EXPECT_EQ(model.bandCount(), 1);

    // kModeEmpty keeps the shape of the data, two points, and turns the values into no-point
    // values.
    EXPECT_TRUE(model.applyMode(kModeEmpty));
    EXPECT_EQ(model.pointCount(), 2);
    EXPECT_TRUE(isNoPoint(model.value(0, 0)));

    model.setMessage(2, L"again");
    // kModeSetUp goes furthest: series, bands, message and the axis label texts are all dropped.
    EXPECT_TRUE(model.applyMode(kModeSetUp));
    EXPECT_EQ(model.seriesCount(), 0);
    EXPECT_EQ(model.bandCount(), 0);
    EXPECT_TRUE(model.message().empty());
    EXPECT_EQ(model.axis(AxisId::X).labelText(0), nullptr);
}

TEST(ChartModelTest, PointLabelsAndValueTexts) {
    ChartModel model;
    model.openDataSet(DataSet::Values, 1, 3);
    model.setValue(0, 0, 4);
    model.setValue(0, 1, 2.5);
    // Point labels are part of the Values set, so this one appears only when that set closes.
    model.setPointLabel(0, 0, L"4");
    EXPECT_FALSE(model.hasPointLabels());
    model.closeDataSet(kCloseValues);
    EXPECT_TRUE(model.hasPointLabels());
    EXPECT_EQ(model.pointLabel(0, 0), L"4");
    EXPECT_EQ(model.pointLabel(0, 1), L"");
    // Reading a series that does not exist gives an empty text, not an error.
    EXPECT_EQ(model.pointLabel(5, 1), L"");
    model.setPointValueFormat(L"%v devices");
    EXPECT_EQ(model.pointValueText(0, 1), L"2.5 devices");
    EXPECT_EQ(model.pointValueText(0, 2), L""); // a point that is not drawn has no text
}

TEST(ChartModelTest, AnnotationsAreKeptByTheirIds) {
    ChartModel model;
    const int marker = model.addAnnotation(Annotation{Annotation::Kind::Marker, {10, 10, 18, 18}, {}, L"", true});
    const int label = model.addAnnotation(Annotation{Annotation::Kind::Text, {0, 0, 300, 25}, {}, L"delta", true});
    EXPECT_NE(marker, label);
    // Moving sets the top left corner and keeps the size of 8 by 8, so the right and bottom edges
    // come to 108 and 58.
    ASSERT_TRUE(model.moveAnnotation(marker, 100, 50));
    EXPECT_DOUBLE_EQ(model.annotation(marker)->rect.right, 108);
    EXPECT_DOUBLE_EQ(model.annotation(marker)->rect.bottom, 58);
    EXPECT_TRUE(model.removeAnnotation(marker));
    EXPECT_EQ(model.annotation(marker), nullptr);
    // The other annotation can still be found by its id after the first one is gone.
    EXPECT_EQ(model.annotation(label)->text, L"delta");
}

TEST(ChartModelTest, SweepAfterSweepOfOneShapeAllocatesNothing) {
    ChartModel model;
    constexpr int kTraces = 3;
    constexpr int kPoints = 1024;
    // One full update of y and x values. n changes which points are gaps, those where p + n is
    // even, so the contents differ from sweep to sweep while the shape stays the same.
    auto sweep = [&](int n) {
        model.openDataSet(DataSet::Values, kTraces, kPoints);
        model.openDataSet(DataSet::XValues, kTraces, kPoints);
        for (int s = 0; s < kTraces; ++s) {
            for (int p = 0; p < kPoints; ++p) {
                model.setXValue(s, p, 2.4e9 + p * 1e5);
                model.setValue(s, p, (p + n) % 2 == 0 ? kNoPoint : -90.0 + s);
            }
        }
        model.closeDataSet(kCloseXValues);
        model.closeDataSet(kCloseValues);
    };
    // The first sweeps may allocate, so that the model's storage reaches its size before the count
    // is read.
    sweep(0);
    sweep(1);
    const long before = g_allocations.load();
    for (int n = 0; n < 200; ++n)
        sweep(n);
    // The 200 sweeps have to add exactly nothing: even one buffer made anew in one of them would
    // fail the test.
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_EQ(model.pointCount(), kPoints);
}

} // namespace
} // namespace platform::chart
