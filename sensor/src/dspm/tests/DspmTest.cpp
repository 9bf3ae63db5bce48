/*
 * Drives the DSPM call manager with its hooks replaced by recorders, then checks what came back
 * through them. A test builds calls, submits them with dspm_Req and releases them with
 * dspm_Commit. It then plays the outside world itself: timer() is one engine tick, runHost() is
 * the task running host calls. A further dspm_Commit delivers the callbacks of finished calls, and
 * dspm_Free gives up a call and its blocks. The hooks reach the running test through the global w,
 * which SetUp must set before a hook can fire. Later fixtures and tests swap single hooks to run
 * batches on the host, to let the engine die or to log wakes.
 */
#include "sensor/src/dspm/dspm_main.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sensor/src/hal/tests/ChipFixture.h"

namespace {

using chipfixture::ChipFixture;

// Records what the manager does through its hooks.
struct World {
    // Descriptors stay here until the test ends, even after freeBlk, so a pointer to a released
    // block can still be examined.
    std::vector<std::unique_ptr<dspm_blk_t>> blocks;
    int liveBlocks = 0;
    // Compared with liveBlocks before each allocation, so 0 makes the very first one fail.
    int allocLimit = 1 << 30;
    std::vector<dspm_call_t*> freedCalls;
    std::vector<std::vector<dspm_call_t*>> batches;
    std::vector<std::pair<dspm_call_t*, bool>> callbacks;  // call, aborted
    // The address of a mapped value is handed out as a list head. That works because std::map
    // keeps its elements in place when others are inserted.
    std::map<void*, dspm_call_t*> entries;
    std::vector<void*> deletedEntries;
    int wakes = 0;
    int hostRuns = 0;
    std::function<void()> duringRun;  // what a call of function 5 does while it runs
};
// Hooks written as plain functions or lambdas without captures have no fixture pointer, so they
// find the current test's records here.
World* w;

// Returns null at the limit, as an exhausted pool would. The memory is zeroed and runs eight bytes
// past Size, which Size does not tell. The second argument is ignored.
dspm_blk_t* allocBlk(uint32_t bytes, int, bool host) {
    if (w->liveBlocks >= w->allocLimit)
        return nullptr;
    auto b = std::make_unique<dspm_blk_t>();
    b->Addr = static_cast<uint8_t*>(std::calloc(bytes + 8, 1));
    b->Size = bytes;
    b->Flags = host ? dspm_blk_HOST : 0;
    ++w->liveBlocks;
    w->blocks.push_back(std::move(b));
    return w->blocks.back().get();
}
// Clearing Addr matters: TearDown frees the Addr of every descriptor once more, and free() does
// nothing with null.
void freeBlk(dspm_blk_t* b) {
    std::free(b->Addr);
    b->Addr = nullptr;
    --w->liveBlocks;
}
// The engine stand-in of the tests that need routines run: each call's routine in batch order,
// the batch ending at the next tick.
void runBatchOnHost(dspm_call_t* const* batch, int n) {
    dspmCtx_t& m = dspm_Ctx();
    for (int i = 0; i < n; ++i) {
        dspm_call_t* c = batch[i];
        // The batch index is set before the routine starts, so a death hook called from inside the
        // routine can tell which call was running. It goes back to -1 after the batch.
        m.dspm.executing = i;
        const dspm_func_t& f = m.dspm_FuncTab[c->Func];
        auto at = [&](int s) -> uint32_t* {
            const dspm_slot_t& sl = c->slot[s];
            // The offset counts 32-bit words here, one per 16-bit I/Q sample: offset 2 points 8
            // bytes into the block. A slot without data yields null, which routines must expect.
            return sl.data ? reinterpret_cast<uint32_t*>(sl.data->Addr) + sl.offset : nullptr;
        };
        // The routine takes its slots in the order 0, 2, 1, so the output comes before the second
        // input. Aborted calls keep their place in the batch but do not run.
        if (f.pfnHost && !(c->Flags & dspm_call_ABORT))
            f.pfnHost(c, at(0), at(2), at(1));
    }
    m.dspm.executing = -1;
    m.dspm.engineFinished = 1;
    // The end of the batch is noticed at a tick, so one must be coming; a timer that is already
    // armed is left alone.
    if (m.dspm.timer.tmr.State != hals0tmr_state_arm && m.env.startTimer)
        m.env.startTimer();
}
// Leaves the call unfreed, for tests that look at its flags and slots afterwards or free it
// themselves in a chosen order.
void recordCallback(dspm_call_t* c) { w->callbacks.push_back({c, (c->Flags & dspm_call_ABORT) != 0}); }
// Recording comes first because it reads the abort flag, which should be taken before the call is
// given back.
void freeingCallback(dspm_call_t* c) {
    recordCallback(c);
    dspm_Free(c);
}

// Fixture with five small functions: 1 doubles samples, 2 eats its input in steps, 3 is refused by
// its pre hook, 4 goes to the engine, and 5 runs whatever a test puts in duringRun. All are
// installed before dspm_Init.
class DspmTest : public ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        w = &world;
        dspm_Create({}, *hal);
        // The null checks are needed because many tests submit function 1 without any blocks, just
        // to have a host call that finishes.
        dspm_Ctx().dspm_FuncTab[1].pfnHost = [](dspm_call_t* c, uint32_t* s0, uint32_t* s2, uint32_t*) {
            ++w->hostRuns;
            // Doubles the I component of each input sample into the output.
            for (int32_t k = 0; s0 && s2 && k < c->slot[2].count && k < c->slot[0].count; ++k)
                s2[k] = (s0[k] & 0xFFFF) * 2;
        };
        dspm_Ctx().dspm_FuncTab[2].pfnHost = [](dspm_call_t* c, uint32_t*, uint32_t*, uint32_t*) {
            ++w->hostRuns;
            // A count of 30 goes to 20, 10 and 0, so a repeating call runs three times.
            c->slot[0].count -= 10;  // consumes its input in steps
        };
        // A nonzero result refuses the call, which dspm_Req then completes as aborted.
        dspm_Ctx().dspm_FuncTab[3].pfnPre = [](dspm_call_t*) { return 1; };
        dspm_Ctx().dspm_FuncTab[5].pfnHost = [](dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) {
            ++w->hostRuns;
            if (w->duringRun)
                w->duringRun();
        };
        dspm_Ctx().dspm_FuncTab[4].pfnCnf = [](dspm_call_t*, uint32_t*) {};  // an engine function
        dspm_Ctx().dspm_FuncTab[4].iCnfSize = 8;
        dspm_Ctx().env.alloc = allocBlk;
        dspm_Ctx().env.free = freeBlk;
        // Only notes the pointer. The memory belongs to the fixture's calls, so a test may still
        // read a call after it was freed.
        dspm_Ctx().env.freeCall = [](dspm_call_t* c) { w->freedCalls.push_back(c); };
        // The first question about an entry creates its list head as null, an empty list.
        dspm_Ctx().env.entryCalls = [](void* e) { return &w->entries[e]; };
        dspm_Ctx().env.entryDel = [](void* e) { w->deletedEntries.push_back(e); };
        dspm_Ctx().env.sendWake = [] { ++w->wakes; };
        // Copies the batch, then does nothing: the engine seems busy until the test calls
        // dspm_EngineDone.
        dspm_Ctx().env.engineStart = [](dspm_call_t* const* b, int n) { w->batches.emplace_back(b, b + n); };
        dspm_Ctx().dspm_MemTestSize = 0x02000000;
        dspm_Ctx().dspm_MemTestMode = 0x40;  // tested: the memory test has tests of its own
        dspm_Init(dspm_Ctx());
        // State 0 is the idle engine, the same value BatchHoldsAtMostThirtyCalls finds when its
        // last batch has ended.
        dspm_Ctx().dspm.engState = 0;
    }
    void TearDown() override {
        for (auto& b : world.blocks)
            std::free(b->Addr);
        dspm_Destroy();
        ChipFixture::TearDown();
    }
    // Everything not set here is zero: no flags, no parent, no entry, empty slots. Tests fill
    // those in before dspm_Req. With the default callback the call frees itself on completion, so
    // such a test must not free it again.
    dspm_call_t* make(uint8_t func, uint8_t pri, void (*cb)(dspm_call_t*) = freeingCallback) {
        calls.emplace_back(std::make_unique<dspm_call_t>());
        dspm_call_t* c = calls.back().get();
        std::memset(c, 0, sizeof *c);
        c->Func = func;
        c->Pri = pri;
        c->Callback = cb;
        return c;
    }
    // Runs host calls as the DSPM task would after each wake.
    void runHost() {
        // Goes ahead whether or not a wake was sent, so tests that care check world.wakes before
        // calling this.
        dspm_Ctx().dspm.wakeHeld = 1;
        dspm_RunC(dspm_Ctx());
    }
    // One call is one tick. The callback is entered with the lock held.
    void timer() {
        int sr = wrap_Lock(*hal, "test");
        dspm_TimerCb(&dspm_Ctx().dspm.timer.tmr);
        wrap_Unlock(*hal, sr);
    }
    // Looks at what reached the freeCall hook, not at the call's FREE flag; a parent can carry
    // that flag long before it is really released.
    bool freed(dspm_call_t* c) const {
        return std::find(world.freedCalls.begin(), world.freedCalls.end(), c) != world.freedCalls.end();
    }
    World world;
    std::deque<std::unique_ptr<dspm_call_t>> calls;
};

// The freeing callback has already run when dspm_Req returns, so null also tells the submitter
// that the pointer is no longer its own. No priority bit may remain set for a call that was never
// queued.
TEST_F(DspmTest, RefusingPreHookCompletesInsideReqAsAborted) {
    dspm_call_t* c = make(3, 4);
    EXPECT_EQ(dspm_Req(dspm_Ctx(), c), nullptr);
    ASSERT_EQ(world.callbacks.size(), 1u);
    EXPECT_TRUE(world.callbacks[0].second);
    EXPECT_EQ(dspm_Ctx().dspm.maskPreCommit, 0);
    EXPECT_TRUE(freed(c));
}

// The parent uses recordCallback so that it is still there, aborted but not freed, when the child
// arrives. The child must not wait for a parent that will never run.
TEST_F(DspmTest, ChildOfAbortedParentCompletesAtOnce) {
    dspm_call_t* parent = make(1, 2, recordCallback);
    ASSERT_EQ(dspm_Req(dspm_Ctx(), parent), parent);
    dspm_CanSingle(parent);
    ASSERT_EQ(world.callbacks.size(), 1u);
    dspm_call_t* child = make(1, 2);
    child->parent = parent;
    EXPECT_EQ(dspm_Req(dspm_Ctx(), child), nullptr);
    ASSERT_EQ(world.callbacks.size(), 2u);
    EXPECT_EQ(world.callbacks[1].first, child);
    EXPECT_TRUE(world.callbacks[1].second);
}

// Follows one call from request to free. Three blocks are alive at the end: the caller's input,
// its 16-bit copy and the output. The free takes the last two.
TEST_F(DspmTest, HostCallCopiesPackedInputRunsAndCompletes) {
    // Four 8-bit samples with I = 1..4.
    dspm_blk_t* in = allocBlk(8, 0, false);
    const uint8_t packed[8] = {1, 0x10, 2, 0x20, 3, 0x30, 4, 0x40};
    std::memcpy(in->Addr, packed, 8);
    dspm_call_t* c = make(1, 3, recordCallback);
    c->slot[0] = {in, nullptr, 0, 4, 8, dspm_slot_IN, 0, 0};
    c->slot[2] = {nullptr, nullptr, 0, 4, 0, dspm_slot_OUT, 0, 0};
    ASSERT_EQ(dspm_Req(dspm_Ctx(), c), c);
    // The output slot asked for width 0 and the request settled on 16 bits.
    EXPECT_EQ(c->slot[2].width, 16);
    ASSERT_NE(c->slot[0].copy, nullptr);
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(world.wakes, 0);  // waits for its input copy
    EXPECT_EQ(dspm_Ctx().dspm.dmaWanted, 1);
    timer();  // input copy
    EXPECT_EQ(c->slot[0].data, c->slot[0].copy);
    EXPECT_EQ(c->slot[0].width, 16);
    EXPECT_EQ(world.wakes, 1);
    runHost();
    EXPECT_EQ(world.hostRuns, 1);
    auto* out = reinterpret_cast<uint32_t*>(c->slot[2].data->Addr);
    // An 8-bit 1 widens to 0x0100 and doubles to 0x0200, which is 2 << 8. The fourth sample goes
    // from 0x0400 to 0x0800.
    EXPECT_EQ(out[0], 2u << 8);
    EXPECT_EQ(out[3], 8u << 8);
    // The call is finished but its callback has not run; that takes the next commit.
    EXPECT_EQ(dspm_Ctx().dspm.Done.count, 1);
    dspm_Commit(dspm_Ctx());
    ASSERT_EQ(world.callbacks.size(), 1u);
    EXPECT_FALSE(world.callbacks[0].second);
    EXPECT_TRUE(c->Flags & dspm_call_DONE);
    int before = world.liveBlocks;
    dspm_Free(c);
    EXPECT_EQ(world.liveBlocks, before - 2);  // both copies, not the caller's input
}

// Runs the same call on host and card memory. The checks are that no input copy is allocated, that
// the call can run without a tick first, and that the samples arrive widened to 16 bits as a copy
// would hold them.
TEST_F(DspmTest, AnInputReadInPlaceTakesNoCopyAndReadsWhatACopyWouldHold) {
    // Twelve 8-bit samples, I = 1..12, in host memory and in card memory; the call reads from
    // the third on (slot offset 2), the routine in two pieces.
    uint8_t packed[24];
    for (int k = 0; k < 12; ++k) {
        packed[2 * k] = uint8_t(k + 1);
        packed[2 * k + 1] = uint8_t(0x10 * (k % 8));
    }
    dspm_blk_t* host = allocBlk(sizeof packed, 0, true);
    std::memcpy(host->Addr, packed, sizeof packed);
    host->Flags = 0;  // packed: a host call would need a 16-bit copy
    const uint32_t chipAt = 0x100000;
    for (uint32_t b = 0; b < sizeof packed; b += 4) {
        uint32_t v;
        std::memcpy(&v, packed + b, 4);
        card->chipMemory().write(chipAt + b, v);
    }
    // Addr holds a card address here, not a pointer the host may follow; the CHIP flag tells the
    // two apart.
    dspm_blk_t chip{reinterpret_cast<uint8_t*>(uintptr_t(chipAt)), 32, dspm_blk_CHIP};
    dspm_Ctx().dspm_FuncTab[5].pfnHost = [](dspm_call_t* c, uint32_t*, uint32_t* s2, uint32_t*) {
        ++w->hostRuns;
        std::vector<uint32_t> in(size_t(c->slot[0].count));
        // Positions count from the slot's offset, so the second piece starts at sample 2 + 3 = 5
        // of the block, in the middle of a group of eight.
        dspm_ReadSamples(c->Mgr, c->slot[0], 0, 3, in.data());
        dspm_ReadSamples(c->Mgr, c->slot[0], 3, c->slot[0].count - 3, in.data() + 3);
        for (int32_t k = 0; k < c->slot[0].count; ++k)
            s2[k] = in[size_t(k)];
    };
    for (dspm_blk_t* in : {host, &chip}) {
        SCOPED_TRACE(in == host ? "host memory" : "card memory");
        const int before = world.liveBlocks;
        const int runs = world.hostRuns;
        dspm_call_t* c = make(5, 3, recordCallback);
        c->slot[0] = {in, nullptr, 2, 9, 8, static_cast<uint8_t>(dspm_slot_IN | dspm_slot_INPLACE), 0, 0};
        c->slot[2] = {nullptr, nullptr, 0, 9, 0, dspm_slot_OUT, 0, 0};
        ASSERT_EQ(dspm_Req(dspm_Ctx(), c), c);
        EXPECT_EQ(c->slot[0].copy, nullptr);
        // Compared with the count before the call, since the host input block stays allocated
        // through both rounds.
        EXPECT_EQ(world.liveBlocks, before + 1);  // the output only
        dspm_Commit(dspm_Ctx());
        runHost();  // no input copy to wait for
        EXPECT_EQ(world.hostRuns, runs + 1);
        const auto* out = reinterpret_cast<const uint32_t*>(c->slot[2].data->Addr);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(out[k], uint32_t(k + 3) << 8 | uint32_t(0x10 * ((k + 2) % 8)) << 24) << k;
        dspm_Commit(dspm_Ctx());
        dspm_Free(c);
        EXPECT_EQ(world.liveBlocks, before);
    }
}

// Builds the bit stream one bit at a time, independently of the reader under test, and compares
// every sample for each width, memory and start.
TEST_F(DspmTest, PackedSamplesReadAsTheirBitsSayAtEveryWidthAndStart) {
    // 61 samples packed as a little-endian bit stream (I in the low bits), read from host and
    // card memory at starts on and off a group of eight, in pieces that end anywhere.
    for (const unsigned width : {8u, 10u, 12u}) {
        const uint32_t mask = (1u << width) - 1;
        std::vector<uint32_t> codes;  // I | Q << 16
        // The eight spare bytes let the card copy stop at a whole word and still hold all samples:
        // at width 10 there are 153 packed bytes in a vector of 161, of which 160 are copied.
        std::vector<uint8_t> packed((61 * 2 * width + 7) / 8 + 8, 0);
        for (uint32_t k = 0; k < 61; ++k) {
            // The products wrap in 32 bits, giving scattered values that are the same in every
            // run; the mask cuts them to the width.
            const uint32_t i = (k * 2654435761u >> 7) & mask, q = (k * 40503u + 977u) & mask;
            codes.push_back(i | q << 16);
            const uint64_t v = i | uint64_t(q) << width;
            for (unsigned b = 0; b < 2 * width; ++b)
                if (v >> b & 1) {
                    // At width 10 a sample takes 20 bits, so sample 3 begins at bit 60, which is
                    // bit 4 of byte 7.
                    const uint64_t at = uint64_t(k) * 2 * width + b;
                    packed[at / 8] = uint8_t(packed[at / 8] | 1u << (at % 8));
                }
        }
        dspm_blk_t* host = allocBlk(uint32_t(packed.size()), 0, true);
        std::memcpy(host->Addr, packed.data(), packed.size());
        host->Flags = 0;
        const uint32_t chipAt = 0x100000;
        for (uint32_t b = 0; b + 4 <= packed.size(); b += 4) {
            uint32_t v;
            std::memcpy(&v, packed.data() + b, 4);
            card->chipMemory().write(chipAt + b, v);
        }
        dspm_blk_t chip{reinterpret_cast<uint8_t*>(uintptr_t(chipAt)), uint32_t(packed.size() / 4 * 4), dspm_blk_CHIP};
        for (dspm_blk_t* in : {host, &chip})
            for (const int32_t offset : {0, 3, 8, 13}) {
                SCOPED_TRACE(testing::Message() << "width " << width << (in == host ? " host" : " card") << " offset " << offset);
                const dspm_slot_t slot{in, nullptr, offset, 61 - offset, static_cast<uint8_t>(width), dspm_slot_IN, 0, 0};
                std::vector<uint32_t> got(size_t(slot.count));
                int32_t from = 0;
                for (const int32_t n : {1, 2, 17, 8, 100}) {
                    // The pieces start at 0, 1, 3, 20 and 28. The last is cut to what remains: 33
                    // samples at offset 0, 20 at offset 13.
                    const int32_t take = std::min(n, slot.count - from);
                    dspm_ReadSamples(&dspm_Ctx(), slot, from, take, got.data() + from);
                    from += take;
                }
                ASSERT_EQ(from, slot.count);
                for (int32_t k = 0; k < slot.count; ++k) {
                    const uint32_t c = codes[size_t(offset + k)];
                    ASSERT_EQ(got[size_t(k)], ((c & 0xFFFF) << (16 - width)) | ((c >> 16) << (16 - width) << 16)) << "sample " << k;
                }
            }
    }
}

// One wake and one runHost are enough for all three runs, and the call reaches the Done queue
// once, not once per run.
TEST_F(DspmTest, RepeatCallIsRequeuedWhileSamplesRemain) {
    dspm_call_t* c = make(2, 5, recordCallback);
    c->Flags = dspm_call_REPEAT;
    c->slot[0].count = 30;  // no data block: nothing to copy
    ASSERT_EQ(dspm_Req(dspm_Ctx(), c), c);
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(world.wakes, 1);
    runHost();
    EXPECT_EQ(world.hostRuns, 3);
    EXPECT_EQ(c->slot[0].count, 0);
    EXPECT_EQ(dspm_Ctx().dspm.Done.count, 1);
}

// The commit puts the engine in state 1, and the tick builds the first batch. Ending that batch
// starts the one leftover call at once, without another tick.
TEST_F(DspmTest, BatchHoldsAtMostThirtyCalls) {
    for (int k = 0; k < 31; ++k)
        ASSERT_NE(dspm_Req(dspm_Ctx(), make(4, 3)), nullptr);
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(dspm_Ctx().dspm.engState, 1);
    timer();
    ASSERT_EQ(world.batches.size(), 1u);
    EXPECT_EQ(world.batches[0].size(), 30u);
    dspm_EngineDone(dspm_Ctx());
    ASSERT_EQ(world.batches.size(), 2u);
    EXPECT_EQ(world.batches[1].size(), 1u);
    // The first thirty wait on the Done queue; no commit has delivered their callbacks yet.
    EXPECT_EQ(dspm_Ctx().dspm.Done.count, 30);
    dspm_EngineDone(dspm_Ctx());
    EXPECT_EQ(dspm_Ctx().dspm.engState, 0);
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(world.callbacks.size(), 31u);
}

// The sum is tested after a call is added: 25 calls make 250 entries, still within the limit, and
// the 26th takes it to 260 and closes the batch with itself inside. The remaining four keep their
// order.
TEST_F(DspmTest, BatchClosesEarlyAtChannelLimitAndLeftoversLeadNext) {
    std::vector<dspm_call_t*> all;
    for (int k = 0; k < 30; ++k) {
        dspm_call_t* c = make(4, 3);
        for (int s = 0; s < 3; ++s)
            c->slot[s] = {nullptr, nullptr, 0, 0, 16, dspm_slot_IN, 1, 1};
        c->lead = 4;  // ten input streams a call
        all.push_back(dspm_Req(dspm_Ctx(), c));
    }
    dspm_Commit(dspm_Ctx());
    timer();
    ASSERT_EQ(world.batches.size(), 1u);
    EXPECT_EQ(world.batches[0].size(), 26u);  // 26 x 10 passes 251 input entries
    dspm_EngineDone(dspm_Ctx());
    ASSERT_EQ(world.batches.size(), 2u);
    ASSERT_EQ(world.batches[1].size(), 4u);
    EXPECT_EQ(world.batches[1][0], all[26]);
}

// Function 4 gets a host routine but still goes through the engine's batches, here run by
// runBatchOnHost. It takes one tick to run the batch and a second to retire it, and only then may
// the host child start.
TEST_F(DspmTest, HostEngineRunsEngineProgramsAndChildrenFollow) {
    dspm_Ctx().env.engineStart = runBatchOnHost;
    dspm_Ctx().dspm_FuncTab[4].pfnHost = [](dspm_call_t* c, uint32_t*, uint32_t* out, uint32_t*) {
        ++w->hostRuns;
        out[0] = 0x1234;
        // Writes the last word as well, index 15 of 16, to show that the whole output is
        // reachable.
        out[c->slot[2].count - 1] = 0x5678;
    };
    dspm_call_t* parent = make(4, 3, recordCallback);
    parent->slot[2] = {nullptr, nullptr, 0, 16, 16, dspm_slot_OUT, 0, 0};
    ASSERT_EQ(dspm_Req(dspm_Ctx(), parent), parent);
    dspm_call_t* child = make(1, 3, recordCallback);  // a host call waiting for the engine call
    child->parent = parent;
    dspm_Req(dspm_Ctx(), child);
    dspm_Commit(dspm_Ctx());
    EXPECT_EQ(parent->Flags2 & 0xC0, 0xC0);
    timer();  // batch built and run
    EXPECT_EQ(world.hostRuns, 1);
    timer();  // batch ended
    EXPECT_TRUE(parent->Flags & dspm_call_DONE);
    EXPECT_EQ(world.wakes, 1);  // the host child may run now
    auto* out = reinterpret_cast<uint32_t*>(parent->slot[2].data->Addr);
    EXPECT_EQ(out[15], 0x5678u);
    EXPECT_TRUE(parent->slot[2].data->Flags & dspm_blk_WRITTEN);
    runHost();
    dspm_Commit(dspm_Ctx());
    ASSERT_EQ(world.callbacks.size(), 2u);
    EXPECT_EQ(world.callbacks[0].first, parent);
    EXPECT_EQ(world.callbacks[1].first, child);
    // Nothing was running, so there is no function number to return, yet the engine still goes to
    // state 3.
    EXPECT_EQ(dspm_EngineDeathHook(dspm_Ctx()), -1);  // nothing running
    EXPECT_EQ(dspm_Ctx().dspm.engState, 3);
}

// Uses the real chip timer in place of calls to timer(), so the tick has to come through the
// interrupt.
TEST_F(DspmTest, ChipTimerRunsTheEngineScheduler) {
    dspm_Ctx().env.startTimer = [] { dspm_StartChipTimer(dspm_Ctx()); };
    int sr = wrap_Lock(*hal, "test");
    dspm_Req(dspm_Ctx(), make(4, 3));
    dspm_Commit(dspm_Ctx());  // arms the engine and its 1 ms timer
    wrap_Unlock(*hal, sr);
    EXPECT_TRUE(world.batches.empty());
    // 40000 clock ticks make up the timer's millisecond; the 40 more carry the clock past the
    // expiry.
    card->advance(40 * 1000 + 40);
    serviceInterrupt();
    ASSERT_EQ(world.batches.size(), 1u);
}

// Freeing a parent that still has children only marks it FREE. Each child's free lets go of it,
// and the second one here releases it.
TEST_F(DspmTest, ParentIsFreedByItsLastChild) {
    dspm_call_t* parent = make(1, 2, recordCallback);
    dspm_Req(dspm_Ctx(), parent);
    dspm_call_t* kids[2] = {make(1, 2, recordCallback), make(1, 2, recordCallback)};
    for (dspm_call_t* k : kids) {
        k->parent = parent;
        dspm_Req(dspm_Ctx(), k);
    }
    dspm_Commit(dspm_Ctx());
    runHost();
    dspm_Commit(dspm_Ctx());
    ASSERT_EQ(world.callbacks.size(), 3u);
    EXPECT_EQ(world.callbacks[0].first, parent);  // children wait for their parent
    dspm_Free(parent);
    EXPECT_TRUE(parent->Flags & dspm_call_FREE);
    EXPECT_FALSE(freed(parent));
    dspm_Free(kids[0]);
    EXPECT_FALSE(freed(parent));
    dspm_Free(kids[1]);
    EXPECT_TRUE(freed(parent));
}

// The parent moves to its child's queue, so both count at priority 6 and the bit of priority 1 is
// cleared. Left at 1, the parent would hold up a more urgent child.
TEST_F(DspmTest, ChildRaisesParentPriority) {
    dspm_call_t* parent = make(1, 1, recordCallback);
    dspm_Req(dspm_Ctx(), parent);
    dspm_call_t* child = make(1, 6, recordCallback);
    child->parent = parent;
    dspm_Req(dspm_Ctx(), child);
    EXPECT_EQ(parent->Pri, 6);
    EXPECT_EQ(dspm_Ctx().dspm.PreCommit[6].count, 2);
    EXPECT_EQ(dspm_Ctx().dspm.maskPreCommit, 1 << 6);
}

TEST_F(DspmTest, CancelSingleAbortsChildrenAndEntryCancelSkipsAborted) {
    int entry = 0;
    dspm_call_t* parent = make(1, 2, recordCallback);
    // Only the address serves as a key; the integer's value is never read.
    parent->entry = &entry;
    dspm_Req(dspm_Ctx(), parent);
    dspm_call_t* child = make(1, 2, recordCallback);
    child->parent = parent;
    dspm_Req(dspm_Ctx(), child);
    dspm_CanSingle(parent);
    ASSERT_EQ(world.callbacks.size(), 2u);
    EXPECT_TRUE(world.callbacks[0].second && world.callbacks[1].second);
    EXPECT_EQ(dspm_Ctx().dspm.maskPreCommit, 0);
    dspm_CanList(dspm_Ctx(), &entry);  // already aborted: nothing more
    EXPECT_EQ(world.callbacks.size(), 2u);
    // The child goes first so that the parent has no children left and its free takes effect at
    // once.
    dspm_Free(child);
    dspm_Free(parent);
    EXPECT_EQ(world.deletedEntries.size(), 1u);  // the entry's last call took its pulse away
}

// In these steps 255 means nothing was cancelled and 0 that a call was. A failed try at priority 3
// raises the floor to 4, so the next try at 3 fails although a call of priority 2 is now waiting.
TEST_F(DspmTest, PriorityFloorHoldsUntilAFree) {
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 3), 255);  // nothing to cancel: floor 4
    dspm_call_t* low = make(1, 2, recordCallback);
    dspm_Req(dspm_Ctx(), low);
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 3), 255);  // below the floor: not even tried
    EXPECT_TRUE(world.callbacks.empty());
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 5), 0);    // at the floor: the low call goes
    ASSERT_EQ(world.callbacks.size(), 1u);
    EXPECT_TRUE(world.callbacks[0].second);
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 1), 255);
    dspm_call_t* other = make(1, 0, recordCallback);
    dspm_Req(dspm_Ctx(), other);
    // The waiting call has priority 0 and could go, but the floor still refuses; the same request
    // succeeds after the free below.
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 1), 255);
    dspm_Free(low);  // a free resets the floor
    EXPECT_EQ(dspm_CanPriSingle(dspm_Ctx(), 1), 0);
}

// The output block is needed at request time, so a failed allocation shows up as an aborted
// completion inside dspm_Req, not later at the run.
TEST_F(DspmTest, FailedOutputAllocationCompletesAsAborted) {
    world.allocLimit = 0;
    dspm_call_t* c = make(1, 2);
    c->slot[2] = {nullptr, nullptr, 0, 100, 16, dspm_slot_OUT, 0, 0};
    EXPECT_EQ(dspm_Req(dspm_Ctx(), c), nullptr);
    ASSERT_EQ(world.callbacks.size(), 1u);
    EXPECT_TRUE(world.callbacks[0].second);
}

// A queued call is neither done nor aborted, and its owner may not free it; fatalOf gives back the
// text of the failed condition.
TEST_F(DspmTest, FreeOfUnfinishedCallIsFatal) {
    dspm_call_t* c = make(1, 2, recordCallback);
    dspm_Req(dspm_Ctx(), c);
    EXPECT_EQ(fatalOf([&] { dspm_Free(c); }), "call->Flags & (dspm_call_DONE | dspm_call_ABORT)");
}

TEST_F(DspmTest, DumpListsNonEmptyQueues) {
    dspm_Req(dspm_Ctx(), make(1, 2, recordCallback));
    dspm_Req(dspm_Ctx(), make(1, 2, recordCallback));
    dspm_Req(dspm_Ctx(), make(4, 7, recordCallback));
    dspm_Dump(dspm_Ctx());
    ASSERT_FALSE(log.empty());
    // Each item is priority=count, the highest priority first; empty queues are left out.
    EXPECT_EQ(log.back(), "DSPM PreCommit:7=1:2=2");
}

}  // namespace

namespace {

dspm_call_t* deathCaptured;

// The death hook is called from inside the running routine and returns 4, the number of the
// function that was executing. What follows depends on the deathCapture hook: true keeps the
// daemon alive and replaces the submitter's callback, false ends in a fatal stop.
TEST_F(DspmTest, AnEngineDeathHandsTheRunningCallToTheDeathCaptureOrStops) {
    dspm_Ctx().env.engineStart = runBatchOnHost;
    // The engine dies while it runs the call: the error path finds the call it was executing.
    dspm_Ctx().dspm_FuncTab[4].pfnHost = [](dspm_call_t*, uint32_t*, uint32_t*, uint32_t*) { EXPECT_EQ(dspm_EngineDeathHook(dspm_Ctx()), 4); };
    dspm_Ctx().env.deathCapture = [](dspm_call_t* c) {
        deathCaptured = c;
        return true;
    };
    deathCaptured = nullptr;
    dspm_call_t* call = make(4, 3, recordCallback);
    dspm_Req(dspm_Ctx(), call);
    dspm_Commit(dspm_Ctx());
    timer();
    EXPECT_EQ(dspm_Ctx().dspm.engState, 3);
    dspm_Commit(dspm_Ctx());  // the death callback runs instead of the submitter's
    EXPECT_EQ(deathCaptured, call);
    // The call counts as done and not aborted, although the engine died while running it.
    EXPECT_TRUE(call->Flags & dspm_call_DONE);
    EXPECT_FALSE(call->Flags & dspm_call_ABORT);
    EXPECT_TRUE(world.callbacks.empty());

    // Without a dwell to capture, the daemon stops at once.
    dspm_Init(dspm_Ctx());
    // The second half starts over after dspm_Init, since the first left the engine in state 3. The
    // fatal stop comes in the commit, not in the tick.
    dspm_Ctx().env.deathCapture = [](dspm_call_t*) { return false; };
    call = make(4, 3, recordCallback);
    dspm_Req(dspm_Ctx(), call);
    dspm_Commit(dspm_Ctx());
    timer();
    EXPECT_EQ(fatalOf([] { dspm_Commit(dspm_Ctx()); }), "MOlK Dumped");
}

// Host calls run back to back: what SMC L2 finds on the Done queue at each of its wakes.
class DspmL2WakeTest : public DspmTest {
protected:
    struct Wake {
        int done;  // calls on the Done queue
        int runs;  // host calls run so far
    };
    void SetUp() override {
        DspmTest::SetUp();
        // Takes both numbers inside the hook, at the moment of the wake; after runHost returns
        // they would show just the final state.
        dspm_Ctx().env.wakeL2 = [this] { l2Wakes.push_back({dspm_Ctx().dspm.Done.count, world.hostRuns}); };
    }
    // Requests `n` host calls of function 5 and makes them runnable.
    std::vector<dspm_call_t*> queueCalls(int n) {
        std::vector<dspm_call_t*> v;
        for (int k = 0; k < n; ++k) {
            v.push_back(make(5, 3, recordCallback));
            EXPECT_EQ(dspm_Req(dspm_Ctx(), v.back()), v.back());
        }
        // A single commit after all requests makes the calls runnable together, so they can run
        // back to back.
        dspm_Commit(dspm_Ctx());
        return v;
    }
    // Callbacks as L2 runs them, in order.
    std::vector<dspm_call_t*> commitOrder() {
        // Forgets earlier callbacks first, so the result holds just those of this commit.
        world.callbacks.clear();
        dspm_Commit(dspm_Ctx());
        std::vector<dspm_call_t*> v;
        for (auto& [c, aborted] : world.callbacks)
            v.push_back(c);
        return v;
    }
    std::vector<Wake> l2Wakes;
};

TEST_F(DspmL2WakeTest, CallsThatRunBackToBackWakeL2OnceWithAllOfThemInOrder) {
    const std::vector<dspm_call_t*> v = queueCalls(3);
    runHost();
    ASSERT_EQ(world.hostRuns, 3);
    ASSERT_EQ(l2Wakes.size(), 1u);
    EXPECT_EQ(l2Wakes[0].done, 3);  // woken when the last had finished
    EXPECT_EQ(commitOrder(), v);
}

TEST_F(DspmL2WakeTest, AHeldCompletionWakesL2OnceItHasWaitedTheLimit) {
    // Each call takes 0.6 of the limit: the first completion has waited 1.2 limits when the
    // third ends, so L2 is woken then, before the fourth runs, and again after the fourth.
    const uint64_t perCall = hals0tmr_UsToTicks64(*hal, DSPM_L2_WAKE_HOLD_US) * 6 / 10;
    // Time passes only inside the routines, which makes the waiting time exact: 0, 0.6 and 1.2
    // limits after the first three calls.
    world.duringRun = [&] { card->advance(perCall); };
    const std::vector<dspm_call_t*> v = queueCalls(4);
    runHost();
    ASSERT_EQ(l2Wakes.size(), 2u);
    EXPECT_EQ(l2Wakes[0].done, 3);
    EXPECT_EQ(l2Wakes[0].runs, 3);
    // Four and not one, because no commit emptied the queue between the wakes.
    EXPECT_EQ(l2Wakes[1].done, 4);
    EXPECT_EQ(commitOrder(), v);
}

// The engine call's completion must not wait behind the host calls. The first wake finds it alone
// on the Done queue, since the first host call is still inside its routine.
TEST_F(DspmL2WakeTest, AnEngineCallRetiredWhileAHostCallRunsWakesL2AtOnce) {
    dspm_Ctx().env.engineStart = runBatchOnHost;
    dspm_call_t* e = make(4, 3, recordCallback);
    ASSERT_EQ(dspm_Req(dspm_Ctx(), e), e);
    dspm_Commit(dspm_Ctx());
    timer();  // the engine runs its batch
    const std::vector<dspm_call_t*> v = queueCalls(2);
    world.duringRun = [&] {
        // The routine raises hostRuns before it calls this, so 1 means the first host call is
        // running.
        if (world.hostRuns == 1)
            timer();  // the chip timer retires the batch meanwhile
    };
    runHost();
    ASSERT_EQ(l2Wakes.size(), 2u);
    EXPECT_EQ(l2Wakes[0].done, 1);  // not held for the host calls
    EXPECT_EQ(l2Wakes[0].runs, 1);
    EXPECT_EQ(l2Wakes[1].done, 3);
    EXPECT_EQ(commitOrder(), (std::vector<dspm_call_t*>{e, v[0], v[1]}));
}

}  // namespace
