/*
 * Pins down a scrolling colour picture of signal sweeps: how a level becomes a pixel, how a ring
 * of 1000 rows fills and scrolls, how rows are painted into a window, and how they are exported as
 * text. Synthetic sweeps go in through AddSweep, and the results are read back through PixelAt,
 * Row, WriteText or the pixels of a QImage. Expected colours are looked up in the same scale by
 * index, so most cases check the choice of index rather than a literal colour. The geometry
 * functions are checked with plain numbers, without drawing.
 */
#include "kestrane/src/views/Waterfall.h"
#include "kestrane/src/views/WaterfallGeometry.h"

#include "kestrane/src/uiutil/UiColors.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace views {
namespace {

// Text drawing needs an application; offscreen unless the caller chose a platform.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv, so both are members that live as long
        // as the application does.
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "viewcore_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};
// The initialiser registers the environment before main runs; GoogleTest takes ownership, so
// nothing here deletes it.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Stores the values and tracks their extremes as it goes. An empty list leaves minimum at
// +INFINITY and maximum at -INFINITY, an inverted range that cannot widen another.
std::unique_ptr<SoftSweep> MakeSweep(const std::vector<float>& values, std::uint32_t time = 0)
{
    auto s = std::make_unique<SoftSweep>(static_cast<std::uint32_t>(values.size()));
    s->minimum = INFINITY;
    s->maximum = -INFINITY;
    for (std::size_t i = 0; i < values.size(); ++i) {
        s->setValueAt(static_cast<std::uint32_t>(i), values[i]);
        s->minimum = std::min(s->minimum, values[i]);
        s->maximum = std::max(s->maximum, values[i]);
    }
    s->setTime(time);
    return s;
}

std::uint32_t ScalePixel(int index)
{
    const ColorRef c = MakeColorScale()[static_cast<std::size_t>(index)];
    // Packs red into the high byte, the order of a QImage RGB32 pixel with its alpha masked off.
    return static_cast<std::uint32_t>(RedOf(c) << 16 | GreenOf(c) << 8 | BlueOf(c));
}

TEST(WaterfallColoursTest, LevelsMapToTheScaleWithWhiteAboveAndVioletBelow) {
    WaterfallColours c;
    // The range spans 60 levels and the index is a truncated percentage of it. For example, -70.5
    // plus a half is -70, 30 of 60 levels up, so index 50.
    c.SetRange(-100, -40);
    struct Case {
        float level;
        std::uint32_t pixel;
    };
    // Negative levels move up by one before truncation: -40 counts as -39, -40.5 as -40.
    const Case cases[] = {
        {-39.6f, WaterfallColours::kAbove}, // -39.1 truncates to -39: above
        {-40.f, WaterfallColours::kAbove},
        {-40.5f, ScalePixel(100)},
        {-40.6f, ScalePixel(100)},
        {-100.6f, ScalePixel(0)}, // -100.1 truncates to -100
        {-101.f, ScalePixel(0)},
        {-101.6f, WaterfallColours::kBelow},
        {-70.5f, ScalePixel(50)},
        {-80.6f, ScalePixel(33)}, // counts as -80: 20/60
        {std::nanf(""), WaterfallColours::kBelow},
        {INFINITY, WaterfallColours::kAbove},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.Pixel(k.level), k.pixel) << k.level;
    // Checked as a literal because the table above compares with the constant itself and would
    // follow a change to it.
    EXPECT_EQ(WaterfallColours::kBelow, 0x00C800FFu);
}

TEST(WaterfallTest, RowsEnterAtTheBottomAndTheThousandAndFirstScrollsTheRing) {
    Waterfall w;
    w.Setup(false, 2400000000, 2483500000);
    w.SetLevelRange(-100, -40);
    w.AddSweep(MakeSweep({})); // no picture yet and no points: dropped
    EXPECT_FALSE(w.HasImage());
    // Exactly 1000 sweeps, timed 1 to 1000, fill the ring without pushing a row out, so row 0
    // still has time 1.
    for (int k = 0; k < 1000; ++k)
        w.AddSweep(MakeSweep({static_cast<float>(-100 + k % 60), -70.5f, -120.6f}, static_cast<std::uint32_t>(k + 1)));
    EXPECT_EQ(w.RowCount(), 1000);
    EXPECT_EQ(w.Width(), 3);
    EXPECT_EQ(w.Row(0)->getTime(), 1u);
    EXPECT_EQ(w.PixelAt(999, 1), ScalePixel(50));
    EXPECT_EQ(w.PixelAt(999, 2), WaterfallColours::kBelow);

    w.AddSweep(MakeSweep({-40.5f, -35.f}, 1001)); // one point short of the width: black there
    EXPECT_EQ(w.RowCount(), 1000);
    EXPECT_EQ(w.Row(0)->getTime(), 2u) << "the oldest sweep went";
    EXPECT_EQ(w.Row(999)->getTime(), 1001u);
    EXPECT_EQ(w.PixelAt(999, 0), ScalePixel(100));
    EXPECT_EQ(w.PixelAt(999, 1), WaterfallColours::kAbove);
    EXPECT_EQ(w.PixelAt(999, 2), 0u);
    w.AddSweep(MakeSweep({})); // a sweep without points is a black row
    EXPECT_EQ(w.PixelAt(999, 0), 0u);

    // A new range recolours every held row.
    w.SetLevelRange(-130, -70);
    // -70.5 counts as -70, which was the middle of the old range and is the top of the new one.
    EXPECT_EQ(w.PixelAt(0, 1), ScalePixel(100));
    EXPECT_EQ(w.PixelAt(0, 2), ScalePixel(16)); // -120.6 counts as -120: 10/60

    // The expected extremes come from the held sweeps, not from the level range: -35 lies above
    // its maximum of -70.
    float lo = 1e9f, hi = -1e9f;
    w.DataRange(lo, hi);
    EXPECT_FLOAT_EQ(lo, -120.6f);
    EXPECT_FLOAT_EQ(hi, -35.f);
    w.Clear();
    EXPECT_EQ(w.RowCount(), 0);
    EXPECT_FALSE(w.HasImage());
    EXPECT_EQ(w.Width(), 0);
}

TEST(WaterfallTest, DrawnAtTheBottomWithTheOldestAgeAboveOrStretchedOverTallWindows) {
    Waterfall w;
    w.Setup(false, 0, 1000);
    w.SetLevelRange(-100, -40);
    for (int k = 0; k < 40; ++k)
        w.AddSweep(MakeSweep(std::vector<float>(100, k < 20 ? -100.5f : -40.5f)));
    // The 40 rows take y 260 to 299: the 20 low sweeps end at 279 and the 20 high ones follow.
    // Green marks pixels that Draw left untouched.
    QImage short_(200, 300, QImage::Format_RGB32);
    short_.fill(Qt::green);
    {
        QPainter p(&short_);
        w.Draw(p, 200, 300, 0x000000, 0xFFFFFF, L"-39");
    }
    EXPECT_EQ(short_.pixel(100, 5) & 0xFFFFFF, 0u) << "background above the rows";
    EXPECT_EQ(short_.pixel(100, 299) & 0xFFFFFF, ScalePixel(100)) << "the newest row at the bottom";
    EXPECT_EQ(short_.pixel(100, 300 - 30) & 0xFFFFFF, ScalePixel(0)) << "older rows above";
    bool text = false;
    // Looks for one pure white pixel in the 20 lines just above the first row at y 260.
    for (int y = 240; y < 260; ++y)
        for (int x = 0; x < 50; ++x)
            text = text || (short_.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(text) << "the oldest row's age just above the picture";

    // Taller than 1000 pixels: 1000 rows over the whole height.
    for (int k = 0; k < 960; ++k)
        w.AddSweep(MakeSweep(std::vector<float>(100, -40.5f)));
    // 40 + 960 sweeps make 1000, so none has been dropped and the 20 low rows cover y 0 to 29 at
    // 1.5 pixels each.
    QImage tall(100, 1500, QImage::Format_RGB32);
    tall.fill(Qt::green);
    {
        QPainter p(&tall);
        w.Draw(p, 100, 1500, 0x000000, 0xFFFFFF, L"");
    }
    EXPECT_EQ(tall.pixel(50, 2) & 0xFFFFFF, ScalePixel(0)) << "the oldest rows at the top";
    EXPECT_EQ(tall.pixel(50, 1499) & 0xFFFFFF, ScalePixel(100));

    EXPECT_EQ(WaterfallGeometry::Rows(40, 300).y0, 260);
    EXPECT_EQ(WaterfallGeometry::Rows(1000, 300).shown, 300) << "a short window shows its newest rows";
    EXPECT_EQ(WaterfallGeometry::Rows(1000, 300).y0, 0);
    EXPECT_DOUBLE_EQ(WaterfallGeometry::Rows(1000, 1500).scale, 1.5);
    // 500 rows at 1.5 pixels are 750 high, which leaves the upper 750 empty.
    EXPECT_EQ(WaterfallGeometry::Rows(500, 1500).y0, 750);
}

TEST(WaterfallTest, TextExportRunsFromTheNewestRowBack) {
    Waterfall w;
    w.Setup(false, 2400000000, 2400300000);
    w.SetLevelRange(-100, -40);
    std::wstring empty;
    // Without rows not even the header is written.
    w.WriteText(empty, 2400000000, 100000, 10, L"Frequency (MHz)", L"Sweep");
    EXPECT_EQ(empty, L"");
    w.AddSweep(MakeSweep({-90.f, -80.f, -70.25f}));
    w.AddSweep(MakeSweep({-60.f, -50.f, -40.f}));
    w.AddSweep(MakeSweep({-1.f, -2.f, -3.f}));
    std::wstring text;
    // Two of three sweeps are asked for, so the oldest is left out. Frequencies are bin centres:
    // 2400 MHz plus half of the 100 kHz step gives 2400.05.
    w.WriteText(text, 2400000000, 100000, 2, L"Frequency (MHz)", L"Sweep");
    EXPECT_EQ(text, L"Frequency (MHz),Sweep 0,Sweep -1\n"
                    L"2400.05,-1.0,-60.0\n"
                    L"2400.15,-2.0,-50.0\n"
                    L"2400.25,-3.0,-40.0\n");
}

TEST(WaterfallGeometryTest, PaneLayoutAndLegendBar) {
    EXPECT_EQ(WaterfallGeometry::PlotRect({600, 400}), (GridRect{55, 17, 595, 395}));
    EXPECT_EQ(WaterfallGeometry::FrameRect({600, 400}), (GridRect{54, 16, 596, 396}));
    const auto ages = WaterfallGeometry::Ages(378);
    EXPECT_EQ(ages.top, -378);
    EXPECT_EQ(ages.middle, -189);
    EXPECT_EQ(ages.bottom, 0);
    // Ages stop at the ring's 1000 rows, however tall the plot is.
    EXPECT_EQ(WaterfallGeometry::Ages(1400).top, -1000);

    // 600 wide, labels of 40 and 36 pixels, 70 levels: cells of (592 - 44 - 40 - 12) / 70 = 7.
    const auto l = WaterfallGeometry::LegendBar(600, 40, 36, -105, -35);
    EXPECT_EQ(l.cells, 70);
    EXPECT_EQ(l.cellWidth, 7);
    // 96 is both labels with 4 pixels of padding each (44 + 40) plus two triangles of 6. Here 592
    // - 593 is -1, which halves to 0, so the bar starts at the margin of 4.
    const int x0 = 4 + (592 - (7 * 71 + 96)) / 2;
    EXPECT_EQ(l.lowTriangle, (GridRect{x0, 2, x0 + 6, 14}));
    EXPECT_EQ(l.lowLabel, (GridRect{x0 + 6, 2, x0 + 50, 14}));
    EXPECT_EQ(l.firstCellX, x0 + 50);
    EXPECT_EQ(l.highLabel.left, x0 + 50 + 490);
    EXPECT_EQ(l.highTriangle.right, x0 + 50 + 490 + 40 + 6);
    // Too narrow for the labels: the bar starts at the margin and the cells have no width.
    const auto narrow = WaterfallGeometry::LegendBar(60, 40, 36, -105, -35);
    EXPECT_EQ(narrow.cellWidth, 0);
    EXPECT_EQ(narrow.lowTriangle.left, 4);
    // Equal bounds leave no levels to show, hence no cells.
    EXPECT_EQ(WaterfallGeometry::LegendBar(600, 40, 36, -35, -35).cells, 0);
}

} // namespace
} // namespace views
