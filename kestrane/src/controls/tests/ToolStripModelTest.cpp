/*
 * Drives the tool strip's logic without a window. Calls that change its state return Effects,
 * which tell the caller what to do: redraw, update the tooltip, start or stop the repeat timer, or
 * post an image index, with -1 for none. Mouse moves carry the position and set the hot button;
 * presses and releases carry none and rely on the last move, so a test must move before it
 * presses.
 */
#include "kestrane/src/controls/ToolStripModel.h"

#include <gtest/gtest.h>

namespace {

using Timer = ToolStripModel::Timer;
using Look = ToolStripModel::Look;

// Four buttons showing images 1, 3, 5 and 0 (a graph window's title strip), 65 x 16.
class ToolStripModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int images[] = {1, 3, 5, 0};
        strip.SetMetrics({12, 12, 1, 2});
        strip.AddButtons(4, images, nullptr);
        // The ids are looked up by image index, not by position: image 3 has 755 and image 5 has
        // 756.
        strip.AppendStringIds({752, 753, 754, 755, 757, 756});
    }
    QPoint centre(int pos) const { return strip.HighlightRect(pos, client).center(); }
    // Returns the effects of the release only, since that is where a click posts.
    ToolStripModel::Effects click(int pos) {
        strip.MouseMove(centre(pos), client);
        strip.LeftDown();
        return strip.LeftUp();
    }

    ToolStripModel strip;
    QSize client{65, 16};
};

TEST_F(ToolStripModelTest, ButtonsSitFromTheLeftOrTheRight) {
    EXPECT_EQ(strip.ImagePos(0, client), QPoint(2, 2));
    // Images are 12 wide with no space between them, starting at 2: 2 + 3 * 12 = 38.
    EXPECT_EQ(strip.ImagePos(3, client), QPoint(38, 2));
    // The 12 by 12 image grown by one pixel on each side.
    EXPECT_EQ(strip.HighlightRect(0, client), QRect(1, 1, 14, 14));
    strip.SetRightAligned(true);
    // The four images take 48 pixels and leave 2 at the right edge, so the first starts at 15 and
    // the last at 15 + 36 = 51.
    EXPECT_EQ(strip.ImagePos(0, client), QPoint(65 - 2 - 48, 2));
    EXPECT_EQ(strip.ImagePos(3, client), QPoint(51, 2));
    EXPECT_EQ(strip.ButtonAt(QPoint(52, 8), client), 3);
    EXPECT_EQ(strip.ButtonAt(QPoint(5, 8), client), -1);
    // The right column for position 3, but above the button.
    EXPECT_EQ(strip.ButtonAt(QPoint(52, 0), client), -1);
}

TEST_F(ToolStripModelTest, AClickPostsTheImageIndexNotThePosition) {
    for (int pos = 0; pos < 4; ++pos) {
        const auto fx = click(pos);
        // The last button shows image 0, so 0 is a real click and only -1 means none.
        EXPECT_EQ(fx.postImage, strip.ImageAt(pos));
        EXPECT_TRUE(fx.redraw);
    }
    EXPECT_EQ(click(2).postImage, 5);
    // Released off the button it went down on: no click.
    strip.MouseMove(centre(1), client);
    strip.LeftDown();
    strip.MouseMove(centre(2), client);
    // The button that went down is remembered apart from the hot one, and a click needs both to be
    // the same.
    EXPECT_FALSE(strip.IsPressedInside());
    EXPECT_EQ(strip.LeftUp().postImage, -1);
}

TEST_F(ToolStripModelTest, HotTrackingAndTooltipsFollowTheMouse) {
    auto fx = strip.MouseMove(centre(1), client);
    EXPECT_TRUE(fx.tooltipChanged);
    EXPECT_EQ(strip.Hot(), 1);
    EXPECT_EQ(strip.HotRect(), strip.HighlightRect(1, client));
    // Position 1 shows image 3, whose id is 755.
    EXPECT_EQ(strip.StringIdOf(strip.ImageAt(1)), 755u);
    EXPECT_EQ(strip.LookOf(1), Look::Hot);
    fx = strip.MouseMove(centre(1) + QPoint(1, 0), client);
    EXPECT_FALSE(fx.tooltipChanged); // the same button
    fx = strip.MouseLeave();
    EXPECT_TRUE(fx.tooltipChanged);
    EXPECT_EQ(strip.Hot(), -1);
    // The first argument is an image index too; 5 is the last of the six ids.
    strip.SetButtonStringId(5, 999);
    EXPECT_EQ(strip.StringIdOf(5), 999u);
    strip.SetButtonStringId(6, 1); // beyond the string ids: ignored
    EXPECT_EQ(strip.StringIdOf(6), 0u);
}

TEST_F(ToolStripModelTest, ALockedStripTracksButIgnoresClicks) {
    strip.SetLocked(true);
    strip.MouseMove(centre(0), client);
    EXPECT_EQ(strip.Hot(), 0);
    EXPECT_FALSE(strip.LeftDown().redraw);
    // The press itself is refused, so the release has nothing to finish.
    EXPECT_FALSE(strip.IsDown());
    EXPECT_EQ(strip.LeftUp().postImage, -1);
}

TEST_F(ToolStripModelTest, DisabledButtonsShowTipsButNoHighlightAndNoClick) {
    strip.EnableButton(2, false);
    strip.MouseMove(centre(2), client);
    // The button stays hot so that its tip can be found; the look and the click are what being
    // disabled takes away.
    EXPECT_EQ(strip.Hot(), 2);
    EXPECT_EQ(strip.LookOf(2), Look::Plain);
    EXPECT_EQ(strip.StringIdOf(strip.ImageAt(2)), 756u); // image 5
    strip.LeftDown();
    EXPECT_EQ(strip.LeftUp().postImage, -1);
}

TEST_F(ToolStripModelTest, PushedButtonsLookPressed) {
    strip.SetPushed(3, true);
    EXPECT_EQ(strip.LookOf(3), Look::Pressed);
    EXPECT_EQ(strip.LookOf(0), Look::Plain);
    strip.MouseMove(centre(3), client);
    // Hot wins over pushed while the mouse is over the button, until a press makes it look pressed
    // again.
    EXPECT_EQ(strip.LookOf(3), Look::Hot);
    strip.LeftDown();
    EXPECT_EQ(strip.LookOf(3), Look::Pressed);
    // No redraw is asked for, as nothing changed.
    EXPECT_FALSE(strip.SetPushed(9, true).redraw); // beyond the buttons: ignored
    EXPECT_FALSE(strip.EnableButton(-1, false).redraw);
}

TEST_F(ToolStripModelTest, AutoRepeatRunsWhileHeldInsideAnEnabledButton) {
    strip.SetAutoRepeat(true);
    strip.MouseMove(centre(1), client);
    EXPECT_EQ(strip.LeftDown().timer, Timer::Start);
    // Each tick posts the image of the held button, here image 3 at position 1.
    EXPECT_EQ(strip.RepeatTick().postImage, 3);
    // Off the button: stops; back on: runs again.
    EXPECT_EQ(strip.MouseMove(centre(2), client).timer, Timer::Stop);
    // A tick that still comes after the stop must post nothing.
    EXPECT_EQ(strip.RepeatTick().postImage, -1);
    // The press is still remembered, so coming back resumes without a new one.
    EXPECT_EQ(strip.MouseMove(centre(1), client).timer, Timer::Start);
    // Disabled while repeating: stops.
    EXPECT_EQ(strip.EnableButton(1, false).timer, Timer::Stop);
    // The mouse is still down and over the button, so enabling it is enough to resume.
    EXPECT_EQ(strip.EnableButton(1, true).timer, Timer::Start);
    // Released: stops, and the release clicks.
    const auto fx = strip.LeftUp();
    EXPECT_EQ(fx.timer, Timer::Stop);
    // This post comes on top of those from the ticks, so a held button posts once more when let
    // go.
    EXPECT_EQ(fx.postImage, 3);
    // The mouse leaving while held stops it too, and the release is no click.
    strip.MouseMove(centre(0), client);
    strip.LeftDown();
    EXPECT_EQ(strip.MouseLeave().timer, Timer::Stop);
    // Leaving cleared the hot button, so it no longer matches the one that went down.
    EXPECT_EQ(strip.LeftUp().postImage, -1);
}

TEST_F(ToolStripModelTest, WithoutAutoRepeatNoTimerRuns) {
    strip.MouseMove(centre(1), client);
    // Keep leaves the timer as it is, and a stray tick is ignored as well.
    EXPECT_EQ(strip.LeftDown().timer, Timer::Keep);
    EXPECT_EQ(strip.RepeatTick().postImage, -1);
    EXPECT_EQ(strip.LeftUp().postImage, 3);
}

} // namespace
