/*
 * Pins down the library's status values 0 to 5: which changes between them are taken, and that a
 * refused change leaves the value alone. A separate check covers how interferer ids are told apart
 * by their top byte.
 */
#include "serverLib/Orvex/libsrc/front/LibStatus.h"
#include "serverLib/Orvex/libsrc/Orvex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives a fresh status (2) to the wanted value through allowed changes.
void driveTo(LibStatus& status, int value)
{
    // Indexed by the wanted value; 5, for example, is reached only through 3 and then 4, and 2
    // needs no step.
    const std::vector<int> paths[6] = {{0}, {1}, {}, {3}, {3, 4}, {3, 4, 5}};
    for (int step : paths[value]) ASSERT_TRUE(status.set(step));
    ASSERT_EQ(status.get(), value);
}

TEST(LibStatusTest, StartsCreatedAndAllowsExactlyTheTableOfChanges)
{
    // Status 1 is final, setting the current value again is refused, and 5 can be entered only
    // from 4.
    const bool allowed[6][6] = {
        // to: 0      1      2      3      4      5
        {false, true, true, false, false, false},  // from 0
        {false, false, false, false, false, false}, // from 1
        {true, true, false, true, false, false},   // from 2
        {true, true, true, false, true, false},    // from 3
        {true, true, true, true, false, true},     // from 4
        {true, true, true, false, true, false},    // from 5
    };
    EXPECT_EQ(LibStatus().get(), 2);
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            // A fresh object per pair, since an accepted change moves the status and 1 cannot be
            // left.
            LibStatus status;
            driveTo(status, from);
            EXPECT_EQ(status.canChangeTo(to), allowed[from][to]) << from << " -> " << to;
            EXPECT_EQ(status.set(to), allowed[from][to]) << from << " -> " << to;
            EXPECT_EQ(status.get(), allowed[from][to] ? to : from) << "a refused change leaves the value";
        }
    }
}

TEST(LibStatusTest, ValuesOutsideTheRangeAreNeverTaken)
{
    LibStatus status;
    EXPECT_FALSE(status.set(6));
    EXPECT_FALSE(status.set(-1));
    EXPECT_EQ(status.get(), 2);
}

TEST(OrvexIdTest, InterfererIdsHaveTheirTopByteZero)
{
    // The largest id with a zero top byte, next to the smallest one without.
    EXPECT_TRUE(Orvex::isIntfId(0x00FFFFFFFFFFFFFFull));
    EXPECT_FALSE(Orvex::isIntfId(0x0100000000000000ull));
    EXPECT_TRUE(Orvex::isIntfId(0));
    EXPECT_FALSE(Orvex::isIntfId(0xFFFFFFFFFFFFFFFFull));
}

} // namespace
