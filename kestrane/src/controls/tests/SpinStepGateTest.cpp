/*
 * Checks that steps made while a spin arrow or key is held come with notify off, and that the end
 * of the hold gives a single step of zero with notify on.
 */
#include "kestrane/src/controls/propgrid/SpinStepGate.h"

#include <gtest/gtest.h>

namespace {

TEST(SpinStepGate, AHeldArrowStepsSilentlyAndItsReleaseReportsOnce) {
    SpinStepGate gate;
    EXPECT_TRUE(gate.ArrowDelta(1).notify); // arrow keys on the arrows themselves report
    gate.ArrowPressed();
    for (int delta : {1, 1, 2, 5}) {
        const auto step = gate.ArrowDelta(delta);
        // Growing deltas pass through unchanged; the hold affects only notify.
        EXPECT_EQ(step.delta, delta);
        EXPECT_FALSE(step.notify);
    }
    const auto end = gate.ArrowReleased();
    EXPECT_EQ(end.delta, 0);
    EXPECT_TRUE(end.notify);
    EXPECT_TRUE(gate.ArrowDelta(-1).notify);
}

TEST(SpinStepGate, AHeldKeyStepsSilentlyAndOnlyItsFirstReleaseReports) {
    SpinStepGate gate;
    EXPECT_FALSE(gate.KeyUp()); // no key went down
    auto step = gate.KeyDown(true, 1);
    EXPECT_EQ(step.delta, 1);
    EXPECT_FALSE(step.notify);
    // The flag picks the sign, so false with 3 gives -3. This second press joins the same hold,
    // which one release ends.
    step = gate.KeyDown(false, 3);
    EXPECT_EQ(step.delta, -3);
    const auto end = gate.KeyUp();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->delta, 0);
    EXPECT_TRUE(end->notify);
    EXPECT_FALSE(gate.KeyUp());
}

} // namespace
