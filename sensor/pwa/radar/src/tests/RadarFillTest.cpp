/*
 * Checks that the track and envelope fills turn one call's shift, block count and pulse length
 * into parameter words and work bytes.
 */
#include "sensor/pwa/radar/src/radar_fill.h"

#include <gtest/gtest.h>

#include "sensor/pwa/radar/src/radar_calls.h"
#include "sensor/src/dspm/dspm_main.h"

namespace {

TEST(RadarFill, TrackAndEnvelopeBlocksFollowTheirCalls)
{
    dspm_call_t call{};
    radarCallParams_t* p = radarCallParams(&call);
    p->shift = 2;
    p->blocks = 10;
    p->k = 16;
    uint16_t w[16] = {};
    // Nonzero at first, so the zeros expected below must have been written by the fills.
    uint8_t work[2] = {9, 9};
    ASSERT_EQ(radarTrackFill(&call, w, work), 8);
    EXPECT_EQ(w[2], 64);  // blocks of 16 << 2 samples
    EXPECT_EQ(w[3], 2);
    // One less than the 10 blocks.
    EXPECT_EQ(w[4], 9);
    EXPECT_EQ(work[0] | work[1], 0);
    ASSERT_EQ(radarEnvFill(&call, w, work), 8);
    EXPECT_EQ(w[2], 23 + 16 - 1);  // the lead-in and the pulse's samples
    EXPECT_EQ(w[3], 16);
    EXPECT_EQ(work[0], 0);
    EXPECT_EQ(work[1], 3);
}

}  // namespace
