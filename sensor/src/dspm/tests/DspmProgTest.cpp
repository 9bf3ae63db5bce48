#include "sensor/src/dspm/dspm_prog.h"

#include <cstring>
#include <memory>
#include <vector>

#include "sensor/src/hal/tests/ChipFixture.h"

namespace {

using chipfixture::ChipFixture;

std::vector<std::vector<dspm_call_t*>>* batches;
int fills;

// Five words and two work bytes, as a program's fill writes them.
int fiveWords(const dspm_call_t*, uint16_t* w, uint8_t work[2]) {
    ++fills;
    const uint16_t words[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    std::memcpy(w, words, sizeof words);
    work[0] = 3;
    work[1] = 7;
    return 5;
}
// More words than any frame takes.
int manyWords(const dspm_call_t*, uint16_t* w, uint8_t work[2]) {
    for (int k = 0; k < 40; ++k)
        w[k] = uint16_t(0x100 + k);
    work[0] = work[1] = 0;
    return 40;
}
void hostRoutine(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) {}

class DspmProgTest : public ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        batches = &seen;
        fills = 0;
        dspm_Create({}, *hal);
        dspm_Ctx().env.engineStart = [](dspm_call_t* const* b, int n) { batches->emplace_back(b, b + n); };
        dspm_Ctx().env.freeCall = [](dspm_call_t*) {};
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = 0x40;
        dspm_Init(dspm_Ctx());
        dspm_Ctx().dspm.engState = 0;
    }
    void TearDown() override {
        dspm_Destroy();
        ChipFixture::TearDown();
    }
    std::vector<std::vector<dspm_call_t*>> seen;
};

TEST_F(DspmProgTest, InstallTakesPortsCodeAndSizesFromTheDescriptorWord) {
    struct Case {
        uint8_t prog;
        uint8_t code, cnf, dest, flags;
        uint32_t port0, port2;
    };
    const Case cases[] = {
        {1, 182, 16, 116, 0x80, 0x04000200, 0x08000100},   // 728 bytes of code
        {2, 112, 7, 96, 0x00, 0x04000200, 0x08000100},     // constants and configuration swapped
        {11, 176, 18, 88, 0x80, 0x04000200, 0x06000100},   // code right up to its constants
        {13, 98, 7, 0, 0x80, 0x04000200, 0x08000100},      // no constants
        {15, 192, 13, 124, 0x80, 0x06000100, 0x0A0000C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.prog));
        dspm_ProgInstall(dspm_Ctx(), c.prog, nullptr, nullptr, fiveWords);
        const dspm_func_t& f = dspm_Ctx().dspm_FuncTab[c.prog];
        EXPECT_EQ(f.iCodeSize, c.code);
        EXPECT_EQ(f.iCnfSize, c.cnf);
        EXPECT_EQ(f.iCnfDest, c.dest);
        EXPECT_EQ(f.iFlags, c.flags);
        EXPECT_EQ(f.iPort[0], c.port0);
        EXPECT_EQ(f.iPort[2], c.port2);
        ASSERT_NE(f.pCode, nullptr);
        EXPECT_EQ(f.pCode[0], 0x4D4B0000u | uint32_t(c.prog) << 8 | c.code);  // the image names its program
    }
    // Host programs have no microcode; numbers past the table are ignored.
    EXPECT_EQ(dspm_ProgOf(0), nullptr);
    EXPECT_EQ(dspm_ProgOf(22), nullptr);
    EXPECT_EQ(dspm_ProgOf(DSPM_NFUNC), nullptr);
    dspm_ProgInstall(dspm_Ctx(), DSPM_NFUNC, hostRoutine, nullptr, nullptr);
}

TEST_F(DspmProgTest, AHostRoutineKeepsTheProgramOffTheEngine) {
    dspm_ProgInstall(dspm_Ctx(), 13, hostRoutine, nullptr, fiveWords);
    EXPECT_EQ(dspm_Ctx().dspm_FuncTab[13].pfnCnf, nullptr);
    EXPECT_EQ(dspm_Ctx().dspm_FuncTab[13].pfnFill, fiveWords);
    dspm_ProgInstall(dspm_Ctx(), 13, nullptr, nullptr, fiveWords);
    EXPECT_EQ(dspm_Ctx().dspm_FuncTab[13].pfnCnf, dspm_FillConfig);
}

// Programs sent to the engine keep their host routine as its stand-in; one without a fill or a
// descriptor stays a host call, whether installed before or after.
TEST_F(DspmProgTest, ProgramsSentToTheEngineKeepTheirRoutine) {
    dspmCtx_t& m = dspm_Ctx();
    dspm_ProgInstall(m, 13, hostRoutine, nullptr, fiveWords);
    dspm_ProgInstall(m, 14, hostRoutine, nullptr, nullptr);     // no fill
    dspm_ProgInstall(m, 6, hostRoutine, nullptr, fiveWords);    // no descriptor
    dspm_ProgsOnEngine(m, 1u << 13 | 1u << 14 | 1u << 6 | 1u << 15);
    dspm_ProgInstall(m, 15, hostRoutine, nullptr, fiveWords);   // installed after
    dspm_ProgInstall(m, 16, hostRoutine, nullptr, fiveWords);   // not sent
    struct Case {
        uint8_t prog;
        bool engine;
    } const cases[] = {{13, true}, {14, false}, {6, false}, {15, true}, {16, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.prog));
        EXPECT_EQ(m.dspm_FuncTab[k.prog].pfnHost, hostRoutine);
        EXPECT_EQ(m.dspm_FuncTab[k.prog].pfnCnf != nullptr, k.engine);
    }
    dspm_ProgsOnEngine(m, 0);  // and back
    EXPECT_EQ(m.dspm_FuncTab[13].pfnCnf, nullptr);
    EXPECT_EQ(m.dspm_FuncTab[15].pfnCnf, nullptr);
}

TEST_F(DspmProgTest, FillConfigPacksWordsInPairsAndSetsTheZeroSamples) {
    dspm_func_t& f = dspm_Ctx().dspm_FuncTab[13];
    dspm_ProgInstall(dspm_Ctx(), 13, nullptr, nullptr, fiveWords);
    f.iCnfSize = 5;
    f.iCnfOff = 1;
    dspm_call_t call{};
    call.Func = 13;
    call.Mgr = &dspm_Ctx();
    uint32_t frame[6];
    std::fill(std::begin(frame), std::end(frame), 0xDEADBEEFu);
    dspm_FillConfig(&call, frame);
    EXPECT_EQ(frame[0], 0xDEADBEEFu);  // before the first configuration word: untouched
    EXPECT_EQ(frame[1], 0x22221111u);
    EXPECT_EQ(frame[2], 0x44443333u);
    EXPECT_EQ(frame[3], 0x00005555u);
    EXPECT_EQ(frame[4], 0u);            // the rest of the frame is cleared
    EXPECT_EQ(frame[5], 0xDEADBEEFu);  // past the frame: untouched
    EXPECT_EQ(call.slot[0].pre, 3);
    EXPECT_EQ(call.slot[0].post, 7);

    // A fill longer than the frame is cut at the frame's end.
    f.pfnFill = manyWords;
    std::fill(std::begin(frame), std::end(frame), 0xDEADBEEFu);
    dspm_FillConfig(&call, frame);
    EXPECT_EQ(frame[4], 0x01070106u);
    EXPECT_EQ(frame[5], 0xDEADBEEFu);
}

TEST(DspmNcoWord, RoundsHalfAwayFromZeroAndNegates) {
    struct Case {
        int32_t offset;
        uint32_t rate;
        int16_t word;
    } const cases[] = {
        {1000, 40000, -819},  // 819.2
        {-1000, 40000, 819},
        {1, 65536, -1},       // exactly a half: away from zero
        {-1, 65536, 1},
        {0, 20000, 0},
        {5000, 0, 0},         // no rate: no mixing
    };
    for (const Case& c : cases)
        EXPECT_EQ(dspm_NcoWord(c.offset, c.rate), c.word) << c.offset << " kHz at " << c.rate;
}

TEST_F(DspmProgTest, AnEngineProgramsFillRunsWhenItsBatchIsBuilt) {
    dspm_ProgInstall(dspm_Ctx(), 13, nullptr, nullptr, fiveWords);
    std::vector<std::unique_ptr<dspm_call_t>> calls;
    for (int k = 0; k < 3; ++k) {
        calls.push_back(std::make_unique<dspm_call_t>());
        dspm_call_t* c = calls.back().get();
        c->Func = 13;
        c->Pri = 3;
        c->Callback = [](dspm_call_t*) {};
        ASSERT_NE(dspm_Req(dspm_Ctx(), c), nullptr);
        EXPECT_TRUE(c->Flags & dspm_call_ENGINE);
    }
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(fills, 0);  // committed, not yet in a batch
    int sr = wrap_Lock(*hal, "test");
    dspm_TimerCb(&dspm_Ctx().dspm.timer.tmr);
    wrap_Unlock(*hal, sr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), 3u);
    EXPECT_EQ(fills, 3);
    for (auto& c : calls) {
        EXPECT_EQ(c->slot[0].pre, 3);
        EXPECT_EQ(c->slot[0].post, 7);
    }
}

}  // namespace
