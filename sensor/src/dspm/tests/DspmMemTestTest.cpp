// The chip memory test the call manager runs before the engine's first batch, on a started
// chip of a virtual-clock card whose memory may hold faulty words.

#include <cstdio>

#include "sensor/src/dspm/tests/DspmCardFixture.h"

namespace {

using namespace dspmcard;

class DspmMemTestTest : public DspmCardFixture {};

// Slice k of the usual test covers [k * 2 MiB, k * 2 MiB + 8 KiB).
constexpr uint32_t kSlice = 0x200000;

TEST_F(DspmMemTestTest, FaultyWordsInTheTestedMemoryAreCountedAndStopTheDaemonUnlessForgiven) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint8_t mode;
        uint32_t failures;
        const char* fatal;
    } cases[] = {
        {"a good card", {}, 0x00, 0, ""},
        {"a good card, whole memory", {}, 0x81, 0, ""},
        {"one word in a slice", {3 * kSlice + 0x100}, 0x80, 1, ""},
        {"two words in two slices", {0x40, 15 * kSlice + 0x1FFC}, 0x80, 2, ""},
        {"a word between slices", {5 * kSlice + 0x3000}, 0x80, 0, ""},
        {"the same word, whole memory", {5 * kSlice + 0x3000}, 0x81, 1, ""},
        {"one word, failures fatal", {3 * kSlice + 0x100}, 0x00, 1, "dspm_MemTestFail == 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.bad, c.mode);
        EXPECT_EQ(runTest(), c.fatal);
        EXPECT_EQ(dspm_Ctx().dspm_MemTestFail, c.failures);
        char want[96];
        std::snprintf(want, sizeof want, "SDRAM TEST: Addr=00000000 Size=02000000 Mode=%02X NumBad=%08X", c.mode,
                      c.failures);
        EXPECT_EQ(testLine(), want);
        if (!*c.fatal) {
            EXPECT_EQ(dspm_Ctx().dspm_MemTestMode & 0x40, 0x40);
            EXPECT_EQ(dspm_Ctx().dspm.codeLoaded, 1);
            EXPECT_EQ(dspm_Ctx().dspm.engState, 0);  // nothing queued: the engine idles
        }
        TearDown();
        made = false;
        log.clear();
    }
}

TEST_F(DspmMemTestTest, ARepeatingTestRunsAgainAndNeverStartsTheEngine) {
    start({0x100}, 0xA0);
    runTest();
    int lines = 0;
    for (const auto& l : log)
        lines += l.rfind("SDRAM TEST:", 0) == 0;
    EXPECT_GE(lines, 3);
    EXPECT_EQ(dspm_Ctx().dspm_MemTestMode & 0x40, 0);
    EXPECT_EQ(dspm_Ctx().dspm.engState, 2);
}

}  // namespace
