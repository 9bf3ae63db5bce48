/*
 * Checks an arrow control driven by mouse, keys and time. RecordingSpin writes down each callback,
 * and a manual clock replaces real timers, so repeats happen only when a test advances it. Each
 * move is first offered to OnDeltaPos; only a move that isn't taken changes the control's own
 * position.
 */
#include "platform/propgrid/SpinButton.h"
#include "platform/ui/ManualTimerScheduler.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

namespace platform::propgrid {
namespace {

class RecordingSpin : public SpinButton {
public:
    // take fixes the answer OnDeltaPos gives for the whole test.
    RecordingSpin(TimerScheduler* clock, bool take) : SpinButton(nullptr, clock), take_(take) {}
    std::vector<std::string> events;

protected:
    bool OnDeltaPos(int delta) override {
        events.push_back("delta " + std::to_string(delta));
        return take_;
    }
    void OnArrowPressed() override { events.push_back("press"); }
    void OnArrowReleased() override { events.push_back("release"); }

private:
    bool take_;
};

TEST(SpinButton, AHeldArrowMovesAtOnceThenRepeatsWithAcceleration) {
    ManualTimerScheduler clock;
    RecordingSpin spin(&clock, true);
    spin.resize(15, 20);
    // The increment is 1 at first and 2 once the arrow has been held for one second.
    spin.SetAccel({{0, 1}, {1, 2}});
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(7, 3)); // upper half: up
    EXPECT_EQ(spin.HeldArrow(), 1);
    EXPECT_EQ(spin.events, (std::vector<std::string>{"press", "delta 1"}));
    clock.Advance(SpinButton::kFirstRepeatMs - 1);
    EXPECT_EQ(spin.events.size(), 2u);
    clock.Advance(1); // 400 ms: the first repeat
    EXPECT_EQ(spin.events.back(), "delta 1");
    clock.Advance(500); // 500 .. 900: five more
    EXPECT_EQ(spin.events.size(), 8u);
    clock.Advance(200); // 1000 and 1100: held a second, the increment grows
    EXPECT_EQ(spin.events[8], "delta 2");
    EXPECT_EQ(spin.events[9], "delta 2");
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(spin.events.back(), "release");
    const std::size_t seen = spin.events.size();
    clock.Advance(1000);
    EXPECT_EQ(spin.events.size(), seen);
    // Release must stop the repeat timer itself, not just ignore its ticks.
    EXPECT_EQ(clock.Running(), 0u);
    EXPECT_EQ(spin.GetPos(), 0); // every move was taken by OnDeltaPos
}

TEST(SpinButton, LowerHalfAndKeysMoveDown) {
    ManualTimerScheduler clock;
    RecordingSpin spin(&clock, true);
    spin.resize(15, 20);
    // The control is 20 pixels high, so y = 16 is in the lower half.
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(7, 16));
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(7, 16));
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Up);
    // Keys yield a delta alone; press and release belong to the mouse.
    EXPECT_EQ(spin.events, (std::vector<std::string>{"press", "delta -1", "release", "delta -1", "delta 1"}));
}

TEST(SpinButton, MovesNotTakenChangeThePositionWithinTheRange) {
    ManualTimerScheduler clock;
    RecordingSpin spin(&clock, false);
    spin.resize(15, 20);
    spin.SetRange(0, 3);
    spin.SetPos(2);
    QTest::keyClick(&spin, Qt::Key_Up);
    // The first Up goes from 2 to 3; this one would pass the upper limit and stays at 3.
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.GetPos(), 3);
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(7, 16));
    // The press gives 2, the repeats at 400 and 500 ms give 1 and 0, and later ones stay at 0.
    clock.Advance(1000);
    EXPECT_EQ(spin.GetPos(), 0);
    // Hiding the arrows while held ends the press.
    spin.show();
    spin.hide();
    // No mouse release was sent, so hiding has to clear the arrow and report the release.
    EXPECT_EQ(spin.HeldArrow(), 0);
    EXPECT_EQ(spin.events.back(), "release");
}

} // namespace
} // namespace platform::propgrid
