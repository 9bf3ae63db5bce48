// The indoor propagation model against figures worked out by hand.

#include "serverLib/Orvex/libsrc/location/PathLossModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PathLossModelTest, LossesOfTheTwoProfiles)
{
    const PathLossModel indoor(2, 2, 0.9144, *PathLossModel::profile(0));
    const PathLossModel open(2, 2, 0.9144, *PathLossModel::profile(1));
    struct Case {
        const PathLossModel& model;
        double metres;
        double db;
    } cases[] = {
        {indoor, 1, 40.0},   {indoor, 8, 58.06},  {indoor, 16, 69.2},   {indoor, 0, 0.0},
        {indoor, 0.001, 0.0}, // below the reference distance the formula goes negative
        {open, 1, 20.0},     {open, 0.5, 13.98},  {open, 16, 44.98},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.model.lossDb(c.metres), c.db, 0.01) << c.metres << " m";
    EXPECT_EQ(PathLossModel::profile(2), nullptr);
    EXPECT_EQ(PathLossModel::profile(-1), nullptr);
}

// A grid one cell high and 120 m long: the tables of cell 0 hold distances along the row; the
// prediction combines the transmitter's level with the -93 dBm floor and stops at the range.
TEST(PathLossModelTest, CoverageAlongARow)
{
    const int cols = 132;
    PathLossModel model(cols, 1, 0.9144, *PathLossModel::profile(0));
    const std::vector<float>& d = model.distances(0);
    EXPECT_FLOAT_EQ(d[0], 0.0f);
    EXPECT_NEAR(d[10], 9.144, 1e-4);
    EXPECT_NEAR(model.losses(0)[10] * 10, 40 + 20 * std::log10(8.0) + 37 * std::log10(9.144 / 8), 1e-3);
    EXPECT_FLOAT_EQ(model.losses(0)[0], 0.0f);

    const std::vector<float> level = model.coverage(0, -93.0);
    EXPECT_NEAR(level[0], -93.0 + 10 * std::log10(2.0), 1e-3) << "equal to the floor: 3 dB above it";
    const std::vector<float> strong = model.coverage(0, 20.0);
    EXPECT_NEAR(strong[0], 20.0, 1e-3);
    const int lastInRange = static_cast<int>(100 / 0.9144);
    EXPECT_GT(strong[lastInRange], -101.0f);
    EXPECT_FLOAT_EQ(strong[lastInRange + 1], -101.0f) << "beyond 100 m";
    EXPECT_FLOAT_EQ(strong[cols - 1], -101.0f);
}

} // namespace
