// The labels and the segmented meter on screen.

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/CLabel.h"
#include "kestrane/src/uiutil/CProgressCtrlMultiColor.h"
#include "kestrane/src/uiutil/CRotatedLabel.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Paints the widget into an image at once, without showing it. The magenta ground makes pixels the
// widget leaves unpainted stand out from the colours the tests expect.
QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// Two economies of the label: setting the text it already has requests no repaint, and the tooltip
// is brought up to date during painting rather than in SetText.
TEST(LabelsTest, AnEqualTextDoesNotRepaintAndACutTextBecomesATooltip) {
    ConsoleEnvironment env;
    CLabel label;
    label.resize(60, 20);
    label.SetText("-42 dBm");
    // Taken as a base, since the set-up above may already have requested repaints.
    const int requests = label.RepaintRequests();
    label.SetText("-42 dBm");
    EXPECT_EQ(label.RepaintRequests(), requests);
    label.SetText("-43 dBm");
    EXPECT_EQ(label.RepaintRequests(), requests + 1);

    Render(label);
    EXPECT_TRUE(label.toolTip().isEmpty());
    label.SetText("A label text far too long for sixty pixels");
    // The tooltip depends on whether the text fits the width at paint time, so each check needs a
    // Render before it.
    Render(label);
    EXPECT_EQ(label.toolTip(), label.GetText());
    label.resize(600, 20);
    label.SetText("short");
    Render(label);
    EXPECT_TRUE(label.toolTip().isEmpty()) << "removed at the next paint once it fits";
}

TEST(LabelsTest, ARightAlignedLabelDrawsItsSwatchAtItsRightEnd) {
    ConsoleEnvironment env;
    CLabel label;
    label.resize(160, 22);
    SetLabelHighlightStyle(label, MakeRgb(0, 0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(label.HorzAlignment(), CLabel::kRight);
    EXPECT_TRUE(label.LabelFont().bold());
    label.SetSwatchColor(MakeRgb(255, 0, 0), true);
    label.SetText("Trace 1");
    const QImage image = Render(label);
    platform::testing::SaveScreen(image, "uiutil_label_swatch_right");
    // Measured from the right edge: 2 pixels of margin and 8 into the swatch give x = 150 in a
    // label 160 wide.
    EXPECT_EQ(image.pixelColor(160 - 2 - 8, 11), QColor(255, 0, 0)) << "inside the swatch";
    // 16 pixels in from the margin, x = 142, lies on the swatch's left frame line.
    EXPECT_EQ(image.pixelColor(160 - 2 - 16, 11), QColor(0, 0, 0)) << "its frame in the text colour";
    EXPECT_EQ(image.pixelColor(4, 11), QColor(255, 255, 255)) << "the left end is background";

    SetLabelNormalStyle(label, MakeRgb(0, 0, 0), MakeRgb(255, 255, 255));
    EXPECT_EQ(label.HorzAlignment(), CLabel::kLeft);
    EXPECT_FALSE(label.LabelFont().bold());
    // The swatch keeps its colour through the style change and only follows the alignment, now at
    // x = 10.
    const QImage left = Render(label);
    EXPECT_EQ(left.pixelColor(2 + 8, 11), QColor(255, 0, 0)) << "the swatch moved to the left end";
}

// The range of 100 over 20 segments gives 5 per segment, and -70 lies 50 above the lower end,
// hence 10 filled segments.
TEST(LabelsTest, TheMeterFillsTenOfTwentySegmentsAtMinusSeventy) {
    ConsoleEnvironment env;
    CProgressCtrlMultiColor meter;
    // 200 pixels for 20 segments of 10, plus one pixel at the edge.
    meter.resize(201, 20);
    meter.SetRange(-120, -20);
    meter.SetSegmentCount(20);
    meter.SetThresholdColor(-120, MakeRgb(0, 200, 0));
    meter.SetThresholdColor(-60, MakeRgb(220, 0, 0));
    meter.SetPos(-70);
    const QImage image = Render(meter);
    platform::testing::SaveScreen(image, "uiutil_meter_minus70");
    // Segment i is 10 pixels wide from x = 1 + 10 i; probe the middle of each.
    for (int i = 0; i < 20; ++i) {
        const QColor c = image.pixelColor(1 + 10 * i + 5, 10);
        // Unfilled segments are only required to differ from the green, whatever colour they have.
        if (i < 10) EXPECT_EQ(c, QColor(0, 200, 0)) << "segment " << i;
        else EXPECT_NE(c, QColor(0, 200, 0)) << "segment " << i;
    }
    // 99 above the lower end, which rounds to all 20 segments; the last one lies beyond the -60
    // threshold and is therefore red.
    meter.SetPos(-21);
    const QImage full = Render(meter);
    platform::testing::SaveScreen(full, "uiutil_meter_full");
    EXPECT_EQ(full.pixelColor(1 + 10 * 19 + 5, 10), QColor(220, 0, 0));
}

TEST(LabelsTest, ARotatedLabelWritesUpwardInItsMiddle) {
    ConsoleEnvironment env;
    CRotatedLabel label;
    label.resize(24, 160);
    label.SetText("Level (dBm)");
    const QImage image = Render(label);
    platform::testing::SaveScreen(image, "uiutil_rotated_label");
    // Start values that any dark pixel replaces; bottom stays -1 when no text was drawn.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly black counts as text; the magenta ground fails on red and blue.
            if (c.red() < 100 && c.green() < 100 && c.blue() < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, 0) << "text drawn";
    EXPECT_GT(bottom - top, 30) << "the text runs along the height";
    // 80 is half the height of 160; the tolerance of 6 allows for the shape of the letters.
    EXPECT_LE(std::abs((top + bottom) / 2 - 80), 6) << "centred vertically";
}

} // namespace
