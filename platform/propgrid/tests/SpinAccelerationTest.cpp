#include "platform/propgrid/SpinAcceleration.h"

#include <gtest/gtest.h>

namespace platform::propgrid {
namespace {

TEST(SpinAcceleration, TheLastEntryWhoseTimeHasPassedGivesTheIncrement) {
    SpinAcceleration accel;
    EXPECT_EQ(accel.IncrementAfter(0), 1);
    EXPECT_EQ(accel.IncrementAfter(60000), 1);
    // The grid's spin items use this table.
    accel.Set({{0, 1}, {1, 2}, {2, 5}, {4, 10}, {6, 20}, {8, 100}, {10, 200}, {12, 400}});
    struct Case {
        int ms;
        int increment;
    } cases[] = {{0, 1}, {999, 1}, {1000, 2}, {1999, 2}, {2000, 5}, {3999, 5}, {4000, 10},
                 {6500, 20}, {8000, 100}, {11999, 200}, {12000, 400}, {500000, 400}};
    for (const Case& c : cases) EXPECT_EQ(accel.IncrementAfter(c.ms), c.increment) << c.ms;
    // Out of order, and without an entry for the start.
    accel.Set({{3, 7}, {1, 4}});
    EXPECT_EQ(accel.IncrementAfter(500), 1);
    EXPECT_EQ(accel.IncrementAfter(1500), 4);
    EXPECT_EQ(accel.IncrementAfter(3000), 7);
}

} // namespace
} // namespace platform::propgrid
