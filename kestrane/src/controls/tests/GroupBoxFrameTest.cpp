/*
 * Checks a group box frame as plain geometry, with no widget. Compute takes the box, style,
 * alignment, line width, caption inset, text height and caption width, and returns the frame's
 * top, the caption's bounds and a list of dark or light line segments. The layouts all use a box
 * of 200 by 100, whose last pixels are x 199 and y 99.
 */
#include "kestrane/src/controls/GroupBoxFrame.h"

#include <gtest/gtest.h>

namespace {

using F = GroupBoxFrame;

// A segment matches in either direction, so (8,6) to (0,6) equals (0,6) to (8,6), but its shade
// must match too.
bool HasLine(const F::Layout& layout, QLine line, bool dark) {
    for (const auto& s : layout.segments) {
        if (s.dark != dark) continue;
        if (s.line == line || s.line == QLine(line.p2(), line.p1())) return true;
    }
    return false;
}

TEST(GroupBoxFrame, UnknownStylesAndAlignmentsFallBack) {
    EXPECT_EQ(F::NormaliseStyle(13), F::kEtched);
    EXPECT_EQ(F::NormaliseStyle(0), F::kEtched);
    EXPECT_EQ(F::NormaliseStyle(F::kRaised), F::kRaised);
    EXPECT_EQ(F::NormaliseStyle(F::kFlat), F::kFlat);
    EXPECT_EQ(F::NormaliseAlignment(300), F::kLeft);
    EXPECT_EQ(F::NormaliseAlignment(F::kCentre), F::kCentre);
    // Only the bits in 0x300 decide: none or 0x100 gives left, 0x200 right and both centre. The
    // low bits have no say.
    EXPECT_EQ(F::AlignmentFromButtonStyle(0x007), F::kLeft);
    EXPECT_EQ(F::AlignmentFromButtonStyle(0x107), F::kLeft);
    EXPECT_EQ(F::AlignmentFromButtonStyle(0x207), F::kRight);
    EXPECT_EQ(F::AlignmentFromButtonStyle(0x307), F::kCentre);
}

TEST(GroupBoxFrame, WithoutACaptionTheFrameIsClosed) {
    const QRect box(0, 0, 200, 100);
    // The last argument is the caption width; 0 means no caption, so the top line stays whole.
    const auto flat = F::Compute(box, F::kFlat, F::kLeft, 1, 8, 14, 0);
    EXPECT_FALSE(flat.gap);
    EXPECT_EQ(flat.frameY, 6); // half the text height, less one
    ASSERT_EQ(flat.segments.size(), 4u);
    EXPECT_TRUE(HasLine(flat, QLine(0, 6, 199, 6), true));
    EXPECT_TRUE(HasLine(flat, QLine(0, 99, 199, 99), true));
    const auto etched = F::Compute(box, F::kEtched, F::kLeft, 1, 8, 14, 0);
    // Two outlines, dark and light, of four lines each.
    EXPECT_EQ(etched.segments.size(), 8u);
}

TEST(GroupBoxFrame, TheCaptionLeavesAGapWhereItsAlignmentPutsIt) {
    const QRect box(0, 0, 200, 100);
    const auto left = F::Compute(box, F::kFlat, F::kLeft, 1, 8, 14, 50);
    EXPECT_TRUE(left.gap);
    EXPECT_EQ(left.captionLeft, 8);
    // The caption starts at the inset, 8, and ends at 8 + 50 = 58.
    EXPECT_EQ(left.captionRight, 58);
    EXPECT_TRUE(HasLine(left, QLine(8, 6, 0, 6), true));
    EXPECT_TRUE(HasLine(left, QLine(199, 6, 58, 6), true));
    // The gap splits the top line into 0 to 8 and 58 to 199, which makes five segments out of
    // four.
    EXPECT_EQ(left.segments.size(), 5u);

    const auto right = F::Compute(box, F::kFlat, F::kRight, 1, 8, 14, 50);
    // Measured from the box width: 200 - 8 = 192, and 192 - 50 = 142.
    EXPECT_EQ(right.captionRight, 192);
    EXPECT_EQ(right.captionLeft, 142);
    const auto centre = F::Compute(box, F::kFlat, F::kCentre, 1, 8, 14, 50);
    // (200 - 50) / 2 = 75; the inset plays no part when centred.
    EXPECT_EQ(centre.captionLeft, 75);
    EXPECT_EQ(centre.captionRight, 125);
}

TEST(GroupBoxFrame, EtchedAndRaisedPairADarkAndALightOutline) {
    const QRect box(0, 0, 200, 100);
    // With a width of 2 the etched outlines are one rectangle drawn twice, the second moved by 2
    // both ways: dark spans x 0 to 197 and y 6 to 97, light x 2 to 199 and y 8 to 99.
    const int lw = 2;
    const auto etched = F::Compute(box, F::kEtched, F::kLeft, lw, 8, 14, 40);
    // Dark: outer top and left, bottom and right one line width in; light the other way round.
    EXPECT_TRUE(HasLine(etched, QLine(0, 6, 0, 97), true));
    EXPECT_TRUE(HasLine(etched, QLine(0, 97, 197, 97), true));
    EXPECT_TRUE(HasLine(etched, QLine(197, 97, 197, 6), true));
    EXPECT_TRUE(HasLine(etched, QLine(2, 8, 2, 99), false));
    EXPECT_TRUE(HasLine(etched, QLine(2, 99, 199, 99), false));
    EXPECT_TRUE(HasLine(etched, QLine(199, 99, 199, 8), false));
    EXPECT_TRUE(HasLine(etched, QLine(8, 8, 2, 8), false)); // the light top stops at the caption
    // Both top lines are split by the caption, so each outline has five segments.
    EXPECT_EQ(etched.segments.size(), 10u);

    const auto raised = F::Compute(box, F::kRaised, F::kLeft, lw, 8, 14, 40);
    // Raised outlines are nested, not shifted: the dark one ends at 97, inside the light one that
    // runs to 99.
    EXPECT_TRUE(HasLine(raised, QLine(2, 8, 2, 97), true)); // dark inside
    EXPECT_TRUE(HasLine(raised, QLine(0, 6, 0, 99), false)); // light around it
    EXPECT_TRUE(HasLine(raised, QLine(0, 99, 199, 99), false));
}

} // namespace
