/*
 * Runs raw event words through hals1rer_Process and checks the table of receiver events it builds.
 * The words come from rendered random scenes, whose own on and off times are the reference, or are
 * written by hand for edge cases and malformed data. The fixture's process() stores them as bytes
 * in a host copy and leaves the result in the shared dwell, which the tests read directly and
 * through the hals1rer query functions. Fatal checks are turned into exceptions and log lines are
 * collected, so that a refused input can be examined.
 */
#include "sensor/src/dwell/hals_rer.h"

#include "platform/card/SceneParser.h"
#include "platform/card/SceneRenderer.h"
#include "sensor/src/hal/hal.h"

#include "sensor/src/dwell/tests/DwellTestHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using platform::Scene;
using platform::SceneDwell;
using platform::SceneParser;
using platform::SceneRenderer;

namespace {

using dwelltest::Fatal;
using dwelltest::HostCopy;
using dwelltest::pullOnce;

class RerTest : public ::testing::Test {
protected:
    halOwner_t hal;                          // the chip layer made for the test
    std::unique_ptr<dwellCtx_t> processing;  // the dwell processing made for the test
    void SetUp() override {
        halEnv_t env;
        env.log = [this](const char*, int, const std::string& t) { log.push_back(t); };
        // Throwing leaves hals1rer_Process at the failed check, and the text travels in the
        // exception for the test to compare.
        env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        hal = hal_Create(halIf_t{env});
        dwellIf_t ifs;
        ifs.rer.pull = pullOnce;
        processing = dwell_Create(ifs);
    }
    void TearDown() override {
        // The table is freed first, while the processing and the chip layer still exist.
        hals1rer_Free(&dwell);
        processing.reset();
        hal.reset();
    }

    void process(const std::vector<uint32_t>& words, uint64_t base, int32_t dwellTime) {
        // Drops the previous table so that a test can call this repeatedly. The first call frees a
        // zeroed dwell and a later one may free a dwell already freed, so hals1rer_Free has to
        // accept both.
        hals1rer_Free(&dwell);
        copy.bytes.clear();
        // Lowest byte first: 0x800003E8 is stored as E8 03 00 80.
        for (uint32_t v : words)
            for (int i = 0; i < 4; ++i)
                copy.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        copy.pulls = 0;
        // The inputs are set again on each call because processing rewrites them: it can clear the
        // data flag, raise BaseTime and shorten DwellTime.
        dwell.Flags = hals_rer_flag_RER | hals_rer_flag_Data;
        dwell.BaseTime = base;
        dwell.DwellTime = dwellTime;
        dwell.RateNum = 1;  // 20 MHz samples on the 40 MHz clock
        dwell.RateDen = 2;
        dwell.RerData = &copy;
        dwell.CF = 2437000;
        hals1rer_Process(*hal, processing->rer, &dwell);
    }

    // The type takes the top four bits, so data must stay below 2^28 or it would alter the type.
    // rec(12, 10 << 2) gives 0xC0000028.
    static uint32_t rec(uint32_t type, uint32_t data) { return type << 28 | data; }

    std::vector<std::string> log;
    HostCopy copy;
    halsRerDwell_t dwell{};
};

// Random burst timelines: the table keeps the counter rules and its off-time is the scene's.
TEST_F(RerTest, RandomBurstTimelinesKeepTheCounterRules) {
    // The fixed seed gives the same scenes on each run, so a failure can be repeated.
    std::mt19937 rng(8);
    for (int round = 0; round < 16; ++round) {
        std::string text = "noise -166\n";
        int n = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < n; ++k) {
            double period = 20 + rng() % 1500, duty = 5 + rng() % 90, offset = rng() % 2000;
            double freq = 2430 + (rng() % 140) / 10.0;
            text += "emitter burst freq=" + std::to_string(freq) + " bw=500 power=-55 duty=" + std::to_string(duty) +
                    " period=" + std::to_string(period) + " offset=" + std::to_string(offset) + "\n";
        }
        Scene scene = SceneParser::parse(text, "random.scene");
        SceneRenderer r(scene);
        SceneDwell d;
        d.startTick = 1000000 + rng() % 4000000;
        d.ticks = 160000;  // 4 ms
        process(r.renderEvents(d), d.startTick, static_cast<int32_t>(d.ticks));
        SCOPED_TRACE(text);

        // Stops here on a shorter table, since the checks below index the first and last events as
        // separate entries.
        ASSERT_GE(dwell.nEvents, 2);
        const halsRerEvent_t* e = dwell.Events;
        EXPECT_EQ(dwell.BaseTime, d.startTick);
        EXPECT_EQ(dwell.DwellTime, static_cast<int32_t>(d.ticks));
        EXPECT_TRUE(e[0].Flags & hals1rer_flag_First);
        EXPECT_TRUE(e[dwell.nEvents - 1].Flags & hals1rer_flag_Last);

        // The scene's truth, tick by tick.
        std::vector<int32_t> offBefore(d.ticks + 1), onBefore(d.ticks + 1);
        // Running totals: entry t counts the ticks before t, so the off-time from a to b is
        // offBefore[b] - offBefore[a]. For on, off, off, on the off totals are 0, 0, 1, 2, 2. The
        // extra entry lets the dwell's end be an index.
        for (uint32_t t = 0; t < d.ticks; ++t) {
            bool on = false;
            for (const auto& em : scene.emitters)
                on = on || Scene::isOn(em, (d.startTick + t) / d.ticksPerSecond);
            offBefore[t + 1] = offBefore[t] + !on;
            onBefore[t + 1] = onBefore[t] + on;
        }
        // Doubles as the tolerance: each event after the first allows one more tick of error, as
        // the errors at the edges can add up.
        int transitions = 0;
        for (int32_t k = 0; k < dwell.nEvents; ++k) {
            if (k > 0) {
                EXPECT_GT(e[k].Tstmp, e[k - 1].Tstmp);
                EXPECT_GE(e[k].countA, e[k - 1].countA);
                EXPECT_GE(e[k].offTimeA, e[k - 1].offTimeA);
                EXPECT_EQ(e[k].gainChanges, 0);
                EXPECT_FALSE(e[k].Flags & hals1rer_flag_First);
                ++transitions;
            }
            EXPECT_EQ(e[k].countB, 0);
            // Counts are the detector's on-samples (half a sample a tick), to the sample.
            EXPECT_NEAR(e[k].countA, onBefore[e[k].Tstmp] / 2, 1 + transitions) << k;
            EXPECT_NEAR(e[k].offTimeA, offBefore[e[k].Tstmp], transitions) << k;
        }
        int changed = -1;
        EXPECT_NEAR(hals1rer_OffTime(&dwell, 0, dwell.DwellTime, &changed), offBefore[d.ticks], transitions);
        EXPECT_EQ(changed, 0);
        for (int q = 0; q < 8; ++q) {
            int32_t a = static_cast<int32_t>(rng() % d.ticks), b = static_cast<int32_t>(rng() % d.ticks);
            // A reversed span would return 0, whatever the scene holds.
            if (a > b)
                std::swap(a, b);
            EXPECT_NEAR(hals1rer_OffTime(&dwell, a, b, &changed), offBefore[b] - offBefore[a], transitions) << a << " " << b;
        }
    }
}

TEST_F(RerTest, EdgeCasesOfTheTable) {
    // Time words carry the top bit above the time. The lone 0 below stands where a time word is
    // due and is skipped.
    const uint32_t T = 0x80000000u | 1000;
    // Two records with the same time form one event; the base rises to the first time.
    process({T, rec(5, 0), T, rec(12, 62 << 2), 0, T + 6, rec(1, 1 << 2), T + 10, rec(5, 0)}, 990, 20);
    ASSERT_EQ(dwell.nEvents, 3);
    EXPECT_EQ(dwell.BaseTime, 1000u);
    EXPECT_EQ(dwell.Events[0].Flags & (hals1rer_flag_First | hals1rer_flag_RxValid_A),
              hals1rer_flag_First | hals1rer_flag_RxValid_A);
    // 62 -> 1 with 3 samples expected: a delta of 3.
    EXPECT_EQ(dwell.Events[1].countA, 3);
    EXPECT_EQ(dwell.Events[1].offTimeA, 0);
    // The receiver is on from tick 0 to 6 and off from 6 to 10, which gives 4.
    EXPECT_EQ(dwell.Events[2].offTimeA, 4);
    // The dwell passed in ran from 990 to 1010. With the base raised to 1000 and the end kept, 10
    // ticks remain.
    EXPECT_EQ(dwell.DwellTime, 10);
    // Starts at 1 to prove that an empty span still writes the result.
    int changed = 1;
    EXPECT_EQ(hals1rer_OffTime(&dwell, 5, 5, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(hals1rer_OffTime(&dwell, 8, 3, &changed), 0);
    // The span is cut to the dwell, 0 to 10, so only the 4 off ticks count.
    EXPECT_EQ(hals1rer_OffTime(&dwell, -5, 100, &changed), 4);
    // Finds the last event at or before the time; a time before the table gives the first event.
    EXPECT_EQ(hals1rer_Find(&dwell, 7)->Tstmp, 6);
    EXPECT_EQ(hals1rer_Find(&dwell, -1)->Tstmp, 0);

    // FindSamples: no SB capture, length 0, and a stretch that fits.
    halsRerSamples_t req{0, 10, 2, 100, 0};
    EXPECT_EQ(hals1rer_FindSamples(&dwell, &req), -1);
    dwell.SbA = true;
    req.length = 0;
    EXPECT_EQ(hals1rer_FindSamples(&dwell, &req), -1);
    req.length = 2;
    // Three samples were counted between ticks 0 and 6, so a request for 2 fits and one for 4 does
    // not.
    EXPECT_EQ(hals1rer_FindSamples(&dwell, &req), 3);
    EXPECT_EQ(req.resStart, 0);
    req.length = 4;
    EXPECT_EQ(hals1rer_FindSamples(&dwell, &req), -1);
    req = {0, 10, 1, 100, 1};
    EXPECT_EQ(hals1rer_FindSamples(&dwell, &req), -1);  // no channel B

    // Only dropped records: one event at time 0.
    process({T, rec(7, 0), T + 2, rec(8, 0)}, 1000, 20);
    ASSERT_EQ(dwell.nEvents, 1);
    EXPECT_EQ(dwell.Events[0].Tstmp, 0);
    EXPECT_EQ(dwell.Events[0].Flags, hals1rer_flag_First | hals1rer_flag_Last | hals1rer_flag_CountA);

    // Leading receiver-state records give the first event's state; a gain step of over 4 dB counts.
    process({T, rec(6, 5 << 3), T, rec(5, 10 << 8), T + 4, rec(5, 20 << 8), T + 8, rec(5, 22 << 8)}, 1000, 20);
    ASSERT_EQ(dwell.nEvents, 3);
    EXPECT_EQ(dwell.Events[0].State & 0x0F, 5);
    EXPECT_EQ(dwell.Events[1].gainChanges, 1);
    EXPECT_TRUE(dwell.Events[1].Flags & hals1rer_flag_GainChanged);
    // The count is a running total: the step from 10 to 20 added one, and the step from 20 to 22
    // is too small to add another.
    EXPECT_EQ(dwell.Events[2].gainChanges, 1);
    EXPECT_EQ(hals1rer_OffTime(&dwell, 0, 6, &changed), 6);
    // The gain change at tick 4 lies inside the span from 0 to 6.
    EXPECT_EQ(changed, 1);
}

TEST_F(RerTest, MalformedDataStopsOrIsLogged) {
    const uint32_t T = 0x80000000u | 1000;
    // Pairs the words with the exact text of the check that must refuse them. In the last case the
    // second record comes 100 ticks into a dwell of 20.
    struct Case {
        std::vector<uint32_t> words;
        const char* fatal;
    } cases[] = {
        {{T, rec(3, 0)}, "hals1rer_Process: Bad Record"},
        {{T, rec(0, 0)}, "utmp != 0"},
        {{0x1234, rec(5, 0)}, "rawPtr[0] == 0"},
        {{T, rec(5, 0), T}, "rawLen == 0 || orun"},
        {{T, rec(12, 10 << 2), T + 40, rec(1, 2 << 2)}, "cnt >= 0"},  // 20 samples expected, 56 counted back
        {{T, rec(5, 0), T + 100, rec(5, 0)}, "dwell->DwellTime + utmp >= out->Tstmp"},
    };
    for (const Case& c : cases) {
        log.clear();
        try {
            process(c.words, 1000, 20);
            // Reached only if processing returns normally, which means the bad words were
            // accepted.
            ADD_FAILURE() << c.fatal;
        } catch (const Fatal& f) {
            EXPECT_STREQ(f.what(), c.fatal);
            if (std::string(c.fatal) == "cnt >= 0") {
                ASSERT_FALSE(log.empty());
                // The dump starts with the first record's two words: time 1000 is 3E8 under the
                // top bit, followed by the counter record.
                EXPECT_EQ(log.front(), "DEATH 800003E8 C0000028");
            }
        }
        hals1rer_Free(&dwell);
    }

    log.clear();
    process({}, 1000, 20);
    EXPECT_EQ(dwell.nEvents, 0);
    // process() set this flag, so processing itself must clear it when there are no words.
    EXPECT_EQ(dwell.Flags & hals_rer_flag_Data, 0u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "RER Death2 CF=2437000 T=20 F=00000220 st=0 pd=0");
}

}  // namespace
