// The chip memory test the call manager runs before the engine's first batch, on a started
// chip of a virtual-clock card whose memory may hold faulty words.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"

namespace {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string>* logSink;

class DspmMemTestTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (made)
            dspm_Destroy();
        if (hal)
            zurnClose(*hal);
        SimulatedZurnDevice::setProcessCard(nullptr);
        hal.reset();
    }
    // A started chip on a card with `badCells`, and a call manager on it with `mode`.
    void start(std::vector<uint32_t> badCells, uint8_t mode) {
        logSink = &log;
        halIf_t ifs;
        ifs.env.log = [](const char*, int, const std::string& t) { logSink->push_back(t); };
        ifs.env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        hal = hal_Create(ifs);
        CardOptions o;
        o.virtualClock = true;
        o.badCells = std::move(badCells);
        card = std::make_shared<SimulatedCard>(o);
        SimulatedZurnDevice::setProcessCard(card);
        zurnBringUp(*hal);
        zurnRegs(*hal)->write32(0x010, 0);
        zurnRegs(*hal)->write32(0x010, 32);
        hal->regs = zurnRegs(*hal);
        hal->halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
        wrap_Init(*hal);
        dspm_Create({}, *hal);
        made = true;
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = mode;
        dspm_Init(dspm_Ctx());
    }
    // The scheduler's first run starts the test; the card's DMA runs it and its completion
    // interrupt brings the scheduler back. Returns the fatal stop's text, or "".
    std::string runTest() {
        try {
            int sr = wrap_Lock(*hal, "test");
            dspm_Sched(dspm_Ctx());
            wrap_Unlock(*hal, sr);
            for (int k = 0; k < 2000 && !(dspm_Ctx().dspm_MemTestMode & 0x40); ++k) {
                card->advance(hals0tmr_UsToTicks(*hal, 1000));
                sr = wrap_Lock(*hal, "wrap_irqThread");
                hals0misc_Isr(*hal);
                wrap_Unlock(*hal, sr);
            }
        } catch (const Fatal& f) {
            return f.what();
        }
        return "";
    }
    std::string testLine() const {
        for (const auto& l : log)
            if (l.rfind("SDRAM TEST:", 0) == 0)
                return l;
        return "";
    }
    halOwner_t hal;
    std::shared_ptr<SimulatedCard> card;
    std::vector<std::string> log;
    bool made = false;
};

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
