#include "sensor/src/nsi/nsi_logbudget.h"

#include <gtest/gtest.h>

#include <vector>

TEST(NsiLogBudget, BurstThenOneLinePerPeriodWithTheMissedCount)
{
    nsiLogBudget_t b;
    nsi_LogBudgetInit(b, 3, 1000);
    struct Step {
        uint64_t nowUs;
        bool logged;
        uint32_t missedBefore; // only read when logged
    } steps[] = {
        {5000, true, 0},  {5000, true, 0},  {5001, true, 0}, // the burst
        {5002, false, 0}, {5999, false, 0},                 // spent, within the period
        {6000, true, 2},                                    // one period later: the count comes with it
        {6500, false, 0},
        {7000, true, 1},
        {100000, true, 0}, {100000, true, 0}, {100000, true, 0}, // saved up, never beyond the burst
        {100000, false, 0},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        uint32_t missed = 99;
        EXPECT_EQ(steps[i].logged, nsi_LogBudgetTake(b, steps[i].nowUs, &missed)) << "step " << i;
        if (steps[i].logged) {
            EXPECT_EQ(steps[i].missedBefore, missed) << "step " << i;
        }
    }
}

TEST(NsiLogBudget, ASteadyPeerGetsExactlyTheRate)
{
    // A line every 0.4 periods: partial periods add up instead of being lost at each refill.
    nsiLogBudget_t b;
    nsi_LogBudgetInit(b, 1, 1000);
    int logged = 0;
    for (uint64_t t = 1000; t < 1000 + 100 * 1000; t += 400) {
        uint32_t missed = 0;
        logged += nsi_LogBudgetTake(b, t, &missed) ? 1 : 0;
    }
    EXPECT_EQ(100, logged);
}
