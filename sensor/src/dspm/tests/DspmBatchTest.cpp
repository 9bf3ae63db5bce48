// Engine batches on the card: code, constants and configuration on DMA channel 0, the calls'
// input streams on channel 1, their outputs and the batch's end on channel 2; the card's engine
// runs each call from what it received. Host calls' input copies from chip memory go on channel 3.

#include <cstring>
#include <memory>
#include <vector>

#include "sensor/src/dspm/dspm_prog.h"
#include "sensor/src/dspm/tests/DspmCardFixture.h"

namespace {

using namespace dspmcard;

constexpr uint8_t kDouble = 13;  // doubles the I part of its input into its output
constexpr uint8_t kCounted = 12; // only counts its runs

int doubleFill(const dspm_call_t*, uint16_t* w, uint8_t work[2]) {
    const uint16_t words[] = {0xA001, 0xA002, 0xA003};
    std::memcpy(w, words, sizeof words);
    work[0] = 2;  // two zero samples before the stream
    work[1] = 3;  // four after it (whole words of 8-bit zeros)
    return 3;
}
int countedFill(const dspm_call_t*, uint16_t* w, uint8_t work[2]) {
    w[0] = 0xB001;
    work[0] = work[1] = 0;
    return 1;
}
int counted;
void doubleHost(dspm_call_t* c, uint32_t* in, uint32_t* out, uint32_t*) {
    for (int32_t k = 0; in && out && k < c->slot[2].count; ++k)
        out[k] = (in[k] & 0xFFFF) * 2;
}
void countedHost(dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) { ++counted; }

std::vector<dspm_call_t*>* doneCalls;
uint32_t blkAddrOf(const dspm_blk_t* b) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->Addr)); }

class DspmBatchTest : public DspmCardFixture {
protected:
    void SetUp() override {
        start({}, 0x40);  // the memory test is not what these tests are about
        doneCalls = &done;
        counted = 0;
        dspmCtx_t& m = dspm_Ctx();
        m.env.alloc = [](uint32_t bytes, int pri, bool host) { return dspm_PoolAlloc(dspm_Ctx(), bytes, pri, host); };
        m.env.free = [](dspm_blk_t* b) { dspm_PoolFree(dspm_Ctx(), b); };
        m.env.freeCall = [](dspm_call_t*) {};
        dspm_ProgInstall(m, kDouble, doubleHost, nullptr, doubleFill);
        dspm_ProgInstall(m, kCounted, countedHost, nullptr, countedFill);
        // Their routines stand for microcode: the card's engine runs them.
        m.dspm_FuncTab[kDouble].pfnCnf = dspm_FillConfig;
        m.dspm_FuncTab[kCounted].pfnCnf = dspm_FillConfig;
    }
    dspm_call_t* make(uint8_t prog) {
        calls.push_back(std::make_unique<dspm_call_t>());
        dspm_call_t* c = calls.back().get();
        c->Func = prog;
        c->Pri = 3;
        c->Callback = [](dspm_call_t* call) { doneCalls->push_back(call); };
        return c;
    }
    dspm_blk_t* hostBlock(uint32_t bytes) { return dspm_PoolAlloc(dspm_Ctx(), bytes, 7, true); }
    // The 1 ms timer and the card's interrupts, until the engine idles again.
    void run() {
        for (int k = 0; k < 200; ++k) {
            int sr = wrap_Lock(*hal, "test");
            dspm_TimerCb(&dspm_Ctx().dspm.timer.tmr);
            wrap_Unlock(*hal, sr);
            card->advance(hals0tmr_UsToTicks(*hal, 1000));
            sr = wrap_Lock(*hal, "wrap_irqThread");
            hals0misc_Isr(*hal);
            wrap_Unlock(*hal, sr);
            if (dspm_Ctx().dspm.engState == 0 && dspm_Ctx().dspm.codeLoaded)
                return;
        }
    }
    std::vector<std::unique_ptr<dspm_call_t>> calls;
    std::vector<dspm_call_t*> done;
};

TEST_F(DspmBatchTest, TheCardReceivesCodeConfigurationAndStreamsAndRunsEachCall) {
    dspmCtx_t& m = dspm_Ctx();
    // A: 16-bit host samples with a lead-in; B: 8-bit host samples; C: constants, no input, an
    // output of no samples.
    dspm_blk_t* a16 = hostBlock(16 * 4);
    for (uint32_t k = 0; k < 16; ++k)
        reinterpret_cast<uint32_t*>(a16->Addr)[k] = (k + 1) | (100 + k) << 16;
    dspm_blk_t* b8 = hostBlock(16 * 2);
    for (int k = 0; k < 16; ++k) {
        b8->Addr[2 * k] = static_cast<uint8_t>(k + 1);
        b8->Addr[2 * k + 1] = static_cast<uint8_t>(-(k + 1));
    }
    static const uint32_t constants[4] = {0xC0, 0xC1, 0xC2, 0xC3};

    dspm_call_t* a = make(kDouble);
    a->slot[0] = {a16, nullptr, 2, 10, 16, dspm_slot_IN, 0, 0};
    a->slot[2] = {nullptr, nullptr, 0, 10, 16, dspm_slot_OUT | dspm_slot_HOST, 0, 0};
    a->lead = 3;
    a->done = 0;
    dspm_call_t* b = make(kDouble);
    b->slot[0] = {b8, nullptr, 1, 6, 8, dspm_slot_IN, 0, 0};
    b->slot[2] = {nullptr, nullptr, 0, 6, 16, dspm_slot_OUT | dspm_slot_HOST, 0, 0};
    dspm_call_t* c = make(kCounted);
    c->tmp0 = constants;
    c->cnt0 = 4;
    c->slot[2] = {nullptr, nullptr, 0, 0, 16, dspm_slot_OUT, 0, 0};
    // D, a host call beside them: its 12-bit input lies in chip memory, and its copy goes on
    // channel 3 while the batch is on channels 0-2.
    hal->If.dmaIn = [] { dspm_DmaIn(dspm_Ctx()); };
    static std::vector<uint32_t> copied;
    copied.clear();
    dspm_ProgInstall(m, 1, [](dspm_call_t* call, uint32_t* in, uint32_t*, uint32_t*) {
        copied.assign(in, in + call->slot[0].count);
    }, nullptr, nullptr);
    dspm_blk_t* chip = dspm_PoolAlloc(m, 256, 7, false);
    ASSERT_NE(chip, nullptr);
    for (uint32_t k = 0; k < 64; ++k)
        card->chipMemory().write(blkAddrOf(chip) + 4 * k, 0x9E3779B1u * (k + 1));
    dspm_call_t* d = make(1);
    d->slot[0] = {chip, nullptr, 3, 40, 12, dspm_slot_IN, 0, 0};
    std::vector<uint32_t> wantD(40);
    dspm_ReadSamples(&m, d->slot[0], 0, 40, wantD.data());
    for (dspm_call_t* call : {a, b, c, d})
        ASSERT_NE(dspm_Req(m, call), nullptr);
    dspm_Commit(m);
    run();
    EXPECT_TRUE(copied.empty());  // the host runner has not run yet
    m.dspm.wakeHeld = 1;
    dspm_RunC(m);
    EXPECT_EQ(copied, wantD);
    m.dspm.wakeHeld = 1;
    dspm_RunC(m);  // takes D's end

    ASSERT_EQ(card->engineBatches(), 1u);
    const std::vector<platform::EngineJob> jobs = card->engineLastBatch();
    ASSERT_EQ(jobs.size(), 3u);
    const uint32_t* code13 = dspm_ProgCode(kDouble);
    const uint32_t* code12 = dspm_ProgCode(kCounted);
    EXPECT_EQ(jobs[0].program, code13[0]);
    EXPECT_EQ(jobs[1].program, code13[0]);  // one code load for both calls of the function
    EXPECT_EQ(jobs[2].program, code12[0]);
    // Code rounded to 32-byte lines, then C's constants.
    EXPECT_EQ(card->engineCodeWords(), (98 * 4 + 31) / 32 * 8 + (64 * 4 + 31) / 32 * 8 + 4);

    // Configuration: the fill's words two to a frame word, sent with their halves swapped.
    ASSERT_EQ(jobs[0].config.size(), 7u);
    EXPECT_EQ(jobs[0].config[0], 0xA001A002u);
    EXPECT_EQ(jobs[0].config[1], 0xA0030000u);
    EXPECT_EQ(jobs[2].config[0], 0xB0010000u);

    // A's input: three lead-in samples from `done`, two zero samples, the stream, four zero samples.
    const std::vector<uint32_t>* inA = const_cast<platform::EngineJob&>(jobs[0]).input(0x04000200);
    ASSERT_NE(inA, nullptr);
    std::vector<uint32_t> want = {1 | 100 << 16, 2 | 101 << 16, 3 | 102 << 16, 0, 0};
    for (uint32_t k = 2; k < 12; ++k)
        want.push_back((k + 1) | (100 + k) << 16);
    want.insert(want.end(), 4, 0);
    EXPECT_EQ(*inA, want);
    // B's 8-bit samples arrive as the host would read them.
    std::vector<uint32_t> wantB(2, 0);
    std::vector<uint32_t> streamB(6);
    dspm_ReadSamples(&m, b->slot[0], 0, 6, streamB.data());
    wantB.insert(wantB.end(), streamB.begin(), streamB.end());
    wantB.insert(wantB.end(), 4, 0);
    EXPECT_EQ(*const_cast<platform::EngineJob&>(jobs[1]).input(0x04000200), wantB);
    // C has no input: a word of zeros (two 8-bit zero samples) starts its streams.
    EXPECT_EQ(*const_cast<platform::EngineJob&>(jobs[2]).input(0x04000200), std::vector<uint32_t>(2, 0));

    // The outputs came back through channel 2; every call completed once, in batch order.
    const uint32_t* outA = reinterpret_cast<const uint32_t*>(a->slot[2].data->Addr);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(outA[k], (uint32_t(k) + 3) * 2) << k;
    const uint32_t* outB = reinterpret_cast<const uint32_t*>(b->slot[2].data->Addr);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(outB[k], (streamB[k] & 0xFFFF) * 2) << k;
    EXPECT_EQ(counted, 1);
    dspm_Commit(m);
    EXPECT_EQ(done, (std::vector<dspm_call_t*>{a, b, c, d}));
    for (dspm_call_t* call : done)
        EXPECT_TRUE(call->Flags & dspm_call_DONE);
    EXPECT_EQ(m.dspm.engState, 0);
}

// A program with a host routine, sent to the engine: the routine runs on the card on the streamed
// samples and gives what it gives as a host call reading them itself (12-bit chip samples from a
// packed middle, zero samples around them, two outputs).
TEST_F(DspmBatchTest, AHostRoutineOnTheEngineGivesWhatItGivesAsAHostCall) {
    dspmCtx_t& m = dspm_Ctx();
    constexpr uint8_t kMix = 2;
    dspm_ProgInstall(m, kMix, [](dspm_call_t* c, uint32_t* in, uint32_t* out2, uint32_t* out1) {
        std::vector<uint32_t> own;
        if (!in && (c->slot[0].flags & dspm_slot_INPLACE)) {
            own.resize(static_cast<size_t>(c->slot[0].count));
            dspm_ReadSamples(c->Mgr, c->slot[0], 0, c->slot[0].count, own.data());
            in = own.data();
        }
        for (int32_t k = 0; in && out2 && k < c->slot[2].count; ++k)
            out2[k] = in[k] * 2654435761u + uint32_t(k) + c->Param[0];
        for (int32_t k = 0; in && out1 && k < c->slot[1].count; ++k)
            out1[k] = in[2 * k] ^ in[2 * k + 1];
    }, nullptr, doubleFill);
    dspm_blk_t* chip = dspm_PoolAlloc(m, 512, 7, false);
    ASSERT_NE(chip, nullptr);
    for (uint32_t k = 0; k < 128; ++k)
        card->chipMemory().write(blkAddrOf(chip) + 4 * k, 0x9E3779B1u * (k + 7));
    auto once = [&]() {
        dspm_call_t* c = make(kMix);
        c->Param[0] = 77;
        c->slot[0] = {chip, nullptr, 5, 61, 12, dspm_slot_IN | dspm_slot_INPLACE, 0, 0};
        c->slot[1] = {nullptr, nullptr, 0, 30, 16, dspm_slot_OUT | dspm_slot_HOST, 0, 0};
        c->slot[2] = {nullptr, nullptr, 0, 61, 16, dspm_slot_OUT | dspm_slot_HOST, 0, 0};
        EXPECT_NE(dspm_Req(m, c), nullptr);
        dspm_Commit(m);
        run();
        for (int k = 0; k < 2; ++k) {
            m.dspm.wakeHeld = 1;
            dspm_RunC(m);
        }
        dspm_Commit(m);
        std::vector<uint32_t> out(reinterpret_cast<const uint32_t*>(c->slot[2].data->Addr),
                                  reinterpret_cast<const uint32_t*>(c->slot[2].data->Addr) + 61);
        out.insert(out.end(), reinterpret_cast<const uint32_t*>(c->slot[1].data->Addr),
                   reinterpret_cast<const uint32_t*>(c->slot[1].data->Addr) + 30);
        return out;
    };
    const std::vector<uint32_t> host = once();
    EXPECT_EQ(card->engineBatches(), 0u);
    ASSERT_NE(host[3], 3u + 77u);  // the routine ran on samples, not zeros
    dspm_ProgsOnEngine(m, 1u << kMix);
    const std::vector<uint32_t> engine = once();
    EXPECT_EQ(card->engineBatches(), 1u);
    EXPECT_EQ(engine, host);
    EXPECT_EQ(done.size(), 2u);
}

// An engine that stops: the call it was executing is the one whose configuration channel 0
// reached last.
TEST_F(DspmBatchTest, EngineDeathCountsChannelZerosConfigurationTransfers) {
    struct Case {
        const char* name;
        int stalled;  // the channel that never completes
        int func;     // what the death hook finds
    } const cases[] = {
        {"outputs never read: channel 0 ran to its end", 2, kCounted},
        {"nothing sent: channel 0 still at its start", 0, -1},
    };
    bool first = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (!first) {
            TearDown();
            made = false;
            SetUp();
        }
        first = false;
        dspmCtx_t& m = dspm_Ctx();
        run();  // the code goes in first
        ASSERT_TRUE(m.dspm.codeLoaded);
        card->setDmaStalled(k.stalled, true);
        dspm_call_t* a = make(kDouble);
        dspm_call_t* b = make(kCounted);
        ASSERT_NE(dspm_Req(m, a), nullptr);
        ASSERT_NE(dspm_Req(m, b), nullptr);
        dspm_Commit(m);
        run();
        EXPECT_EQ(m.dspm.engState, 2);  // the batch never ends
        EXPECT_EQ(dspm_EngineDeathHook(m), k.func);
        EXPECT_EQ(m.dspm.engState, 3);
        card->setDmaStalled(k.stalled, false);
    }
}

// A host call's input in chip memory reaches its host copy on channel 3; the call runs only
// once the channel is done, on what the host would have read.
TEST_F(DspmBatchTest, HostInputsFromChipMemoryAreCopiedOnChannelThree) {
    dspmCtx_t& m = dspm_Ctx();
    hal->If.dmaIn = [] { dspm_DmaIn(dspm_Ctx()); };
    static std::vector<uint32_t> seen;
    seen.clear();
    m.dspm_FuncTab[1].pfnHost = [](dspm_call_t* c, uint32_t* in, uint32_t*, uint32_t*) {
        seen.assign(in, in + c->slot[0].count);
    };
    run();  // the code load goes first
    dspm_blk_t* chip = dspm_PoolAlloc(m, 256, 7, false);
    ASSERT_NE(chip, nullptr);
    for (uint32_t k = 0; k < 64; ++k)
        card->chipMemory().write(blkAddrOf(chip) + 4 * k, 0x9E3779B1u * (k + 1));
    dspm_call_t* c = make(1);
    c->slot[0] = {chip, nullptr, 3, 40, 12, dspm_slot_IN, 0, 0};  // 12-bit, from a packed middle
    std::vector<uint32_t> want(40);
    dspm_ReadSamples(&m, c->slot[0], 0, 40, want.data());
    ASSERT_NE(dspm_Req(m, c), nullptr);
    dspm_Commit(m);
    int sr = wrap_Lock(*hal, "test");
    dspm_TimerCb(&m.dspm.timer.tmr);  // queues the copy; channel 3 starts
    wrap_Unlock(*hal, sr);
    EXPECT_TRUE(c->Flags & dspm_call_BUSY);
    m.dspm.wakeHeld = 1;
    dspm_RunC(m);
    EXPECT_TRUE(seen.empty());  // not before the copy is in
    run();
    m.dspm.wakeHeld = 1;
    dspm_RunC(m);
    EXPECT_EQ(seen, want);
    dspm_Commit(m);
    EXPECT_EQ(done, std::vector<dspm_call_t*>{c});
}

}  // namespace
