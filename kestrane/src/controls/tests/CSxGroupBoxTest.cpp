/*
 * Paints a group box into an image and reads single pixels to check its frame, caption gap and
 * colours. The border is set to red for shadow and blue for highlight, so a pixel tells which of
 * the two lines was drawn there. Probes at height 50 meet the side lines well below the caption,
 * while probes at frameY() follow the top line.
 */
#include "kestrane/src/controls/CSxGroupBox.h"
#include "kestrane/src/controls/GroupBoxFrame.h"
#include "kestrane/src/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace {

class CSxGroupBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_unique<CSxGroupBox>(L"Signal", nullptr);
        box->resize(200, 90);
        box->SetBorderColors(QColor(200, 0, 0), QColor(0, 0, 200), false);
    }
    // The top line runs through the middle of the caption, so its height depends on the font: a
    // font height of 16 gives 16 / 2 - 1 = 7.
    int frameY() const { return QFontMetrics(box->font()).height() / 2 - 1; }
    QImage picture() const { return box->grab().toImage(); }

    std::unique_ptr<CSxGroupBox> box;
};

TEST_F(CSxGroupBoxTest, StylesAndAlignmentsTakeOnlyKnownValues) {
    // A style outside the known set reads back as etched, and below an unknown alignment reads
    // back as left.
    box->SetBoxStyle(13);
    EXPECT_EQ(box->GetBoxStyle(), GroupBoxFrame::kEtched);
    box->SetBoxStyle(GroupBoxFrame::kFlat);
    EXPECT_EQ(box->GetBoxStyle(), GroupBoxFrame::kFlat);
    box->SetAlignment(5);
    EXPECT_EQ(box->GetAlignment(), GroupBoxFrame::kLeft);
    // Alignment can also arrive in the constructor's style bits, where 0x300 reads as centred.
    CSxGroupBox centred(L"x", nullptr, 0x300);
    EXPECT_EQ(centred.GetAlignment(), GroupBoxFrame::kCentre);
    QColor shadow, highlight;
    // An invalid colour selects the palette's default for that one colour, while the valid one
    // beside it is kept.
    box->SetBorderColors(QColor(), QColor(1, 2, 3), false);
    box->GetBorderColors(shadow, highlight);
    EXPECT_EQ(shadow, box->palette().color(QPalette::Dark)); // the default
    EXPECT_EQ(highlight, QColor(1, 2, 3));
}

TEST_F(CSxGroupBoxTest, EtchedFrameWithTheCaptionInItsGap) {
    const QImage image = picture();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_group_box_etched"));
    const int y = frameY();
    // Each side is a pair of lines, dark then light from left to right: columns 0 and 1 at the
    // left, 198 and 199 at the right.
    EXPECT_EQ(image.pixelColor(0, 50), QColor(200, 0, 0));   // dark outer left
    EXPECT_EQ(image.pixelColor(1, 50), QColor(0, 0, 200));   // light inner left
    EXPECT_EQ(image.pixelColor(199, 50), QColor(0, 0, 200)); // light outer right
    EXPECT_EQ(image.pixelColor(198, 50), QColor(200, 0, 0));
    EXPECT_EQ(image.pixelColor(3, y), QColor(200, 0, 0));   // top line left of the caption
    EXPECT_EQ(image.pixelColor(150, y), QColor(200, 0, 0)); // and right of it
    // A caption letter may cross this pixel, so the test asks just that it is not the line colour.
    EXPECT_NE(image.pixelColor(20, y), QColor(200, 0, 0));  // the gap
}

TEST_F(CSxGroupBoxTest, AnEmptyCaptionDrawsAClosedFrame) {
    box->SetCaption(L"", true);
    box->SetBoxStyle(GroupBoxFrame::kFlat);
    const QImage image = picture();
    // Columns 20 and 40 lie where a left-aligned caption would start, so a gap left open for empty
    // text would show there.
    for (int x : {1, 20, 40, 100, 190}) EXPECT_EQ(image.pixelColor(x, frameY()), QColor(200, 0, 0)) << x;
}

TEST_F(CSxGroupBoxTest, ADisabledBoxUsesTheSystemColoursAndAnEmbossedCaption) {
    box->setEnabled(false);
    const QImage image = picture();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_group_box_disabled"));
    // The red set in SetUp must give way to the palette's dark colour while the box is disabled.
    EXPECT_EQ(image.pixelColor(0, 50), box->palette().color(QPalette::Dark));
    // Letter shapes vary with the font, so the caption area is searched for one light pixel of the
    // embossing instead of probing a fixed point.
    bool light = false;
    for (int x = 8; x < 70; ++x)
        for (int y = 0; y < 16; ++y) light = light || image.pixelColor(x, y) == box->palette().color(QPalette::Light);
    EXPECT_TRUE(light);
}

TEST_F(CSxGroupBoxTest, RaisedAndFlatStylesAndTheLineWidth) {
    box->SetBoxStyle(GroupBoxFrame::kRaised);
    QImage image = picture();
    EXPECT_TRUE(platform::testing::SaveScreen(image, "controls_group_box_raised"));
    EXPECT_EQ(image.pixelColor(0, 50), QColor(0, 0, 200)); // light outside
    EXPECT_EQ(image.pixelColor(1, 50), QColor(200, 0, 0)); // dark inside
    box->SetBoxStyle(GroupBoxFrame::kFlat);
    box->SetLineWidth(3, true);
    box->SetAlignment(GroupBoxFrame::kRight);
    image = picture();
    EXPECT_EQ(image.pixelColor(1, 50), QColor(200, 0, 0));
    EXPECT_EQ(image.pixelColor(20, frameY()), QColor(200, 0, 0)); // the caption is at the right now
}

} // namespace
