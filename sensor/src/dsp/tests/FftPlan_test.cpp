#include "sensor/src/dsp/FftPlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sensor/src/dsp/tests/FftTestSupport.h"

namespace {

using dspl::FftIsa;
using dspl::FftPlan;
using dspl_test::FftTable;
using dspl_test::PlainFft;

std::string isaName(FftIsa isa)
{
    switch (isa) {
    case FftIsa::Portable:
        return "Portable";
    case FftIsa::Sse41:
        return "Sse41";
    case FftIsa::Avx2:
        return "Avx2";
    }
    return "?";
}

// Inputs that reach every corner of the arithmetic: full-scale noise, values at the extremes
// (rotating a full-scale value overflows 16 bits and must wrap as the plain transform's does),
// a full-scale tone, an impulse.
std::vector<std::pair<std::vector<int16_t>, std::vector<int16_t>>> inputs(int32_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> full(-32768, 32767);
    const int16_t extremes[] = {-32768, 32767, -32767, -1, 0, 1};
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<std::pair<std::vector<int16_t>, std::vector<int16_t>>> out;
    for (int kind = 0; kind < 5; ++kind) {
        std::vector<int16_t> re(n), im(n);
        for (int32_t k = 0; k < n; ++k) {
            switch (kind) {
            case 0:
            case 1:
                re[k] = static_cast<int16_t>(full(gen));
                im[k] = static_cast<int16_t>(full(gen));
                break;
            case 2:
                re[k] = extremes[pick(gen)];
                im[k] = extremes[pick(gen)];
                break;
            case 3:
                re[k] = static_cast<int16_t>(k % 2 == 0 ? -32768 : 32767);
                im[k] = static_cast<int16_t>(k % 3 == 0 ? -32768 : 32767);
                break;
            default:
                re[k] = static_cast<int16_t>(k == n / 3 ? -32768 : 0);
                break;
            }
        }
        out.emplace_back(std::move(re), std::move(im));
    }
    return out;
}

class FftPlanPath : public ::testing::TestWithParam<FftIsa> {};

// Every code path, forced by the plan, equals the plain transform bit for bit at every size; the
// vector paths are the ones asked for from 32 values on (below they take the portable path).
TEST_P(FftPlanPath, EqualsThePlainTransformBitForBit)
{
    const FftIsa isa = GetParam();
    if (!FftPlan::supported(isa))
        GTEST_SKIP() << "this processor lacks " << isaName(isa);
    PlainFft plain;
    for (int32_t n = 2; n <= 8192; n *= 2) {
        FftTable table(n);
        const FftPlan plan(table.rec.Twiddle, table.rec.Swap, table.rec.nSwap, n, isa);
        ASSERT_EQ(plan.size(), n);
        ASSERT_EQ(plan.isa(), n >= 32 ? isa : FftIsa::Portable) << n;
        for (auto [re, im] : inputs(n, static_cast<uint32_t>(n))) {
            auto wantRe = re, wantIm = im;
            plain.run(wantRe.data(), wantIm.data(), table);
            plan.transform(re.data(), im.data());
            ASSERT_EQ(re, wantRe) << isaName(isa) << " N=" << n;
            ASSERT_EQ(im, wantIm) << isaName(isa) << " N=" << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePaths, FftPlanPath, ::testing::Values(FftIsa::Portable, FftIsa::Sse41, FftIsa::Avx2),
                         [](const ::testing::TestParamInfo<FftIsa>& info) { return isaName(info.param); });

// The portable path is the fallback of processors without the vector paths: forced here, it gives
// what the best path of this processor gives, on the same plan tables.
TEST(FftPlan, PortableFallbackEqualsTheBestPath)
{
    const FftIsa best = FftPlan::bestIsa();
    EXPECT_TRUE(FftPlan::supported(best));
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> full(-32768, 32767);
    for (int32_t n : {32, 64, 256, 1024, 8192}) {
        FftTable table(n);
        const FftPlan portable(table.rec.Twiddle, table.rec.Swap, table.rec.nSwap, n, FftIsa::Portable);
        const FftPlan fast(table.rec.Twiddle, table.rec.Swap, table.rec.nSwap, n, best);
        EXPECT_EQ(portable.isa(), FftIsa::Portable);
        EXPECT_EQ(fast.isa(), best);
        std::vector<int16_t> re(n), im(n);
        for (int32_t k = 0; k < n; ++k) {
            re[k] = static_cast<int16_t>(full(gen));
            im[k] = static_cast<int16_t>(full(gen));
        }
        auto re2 = re, im2 = im;
        portable.transform(re.data(), im.data());
        fast.transform(re2.data(), im2.data());
        EXPECT_EQ(re, re2) << n;
        EXPECT_EQ(im, im2) << n;
    }
}

// dspl_FftInit gives a record the plan of the best path; the record's arrays are not touched by it.
TEST(FftPlan, InitBuildsThePlanOfTheBestPath)
{
    FftTable table(512);
    ASSERT_NE(table.rec.Plan, nullptr);
    EXPECT_EQ(table.rec.Plan->size(), 512);
    EXPECT_EQ(table.rec.Plan->isa(), FftPlan::bestIsa());

    // Sizes the transform does not take get no plan, and a plan refuses them.
    FftTable odd(12);
    EXPECT_EQ(odd.rec.Plan, nullptr);
    EXPECT_THROW(FftPlan(odd.rec.Twiddle, odd.rec.Swap, odd.rec.nSwap, 12), std::invalid_argument);
    EXPECT_THROW(FftPlan(table.rec.Twiddle, table.rec.Swap, 0, 16384), std::invalid_argument);
}

}  // namespace
