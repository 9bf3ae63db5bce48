// Chip start-up (wrap_Init, hals0misc_Init), the pools it builds, the fatal dump, and the data
// buffers on a virtual-clock card.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "sensor/src/hal/hal.h"

namespace {

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string>* logSink;
void (*dumpRoutine)(void*);
void* dumpSelf;

class ChipStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        logSink = &log;
        halEnv_t env;
        env.log = [](const char*, int, const std::string& t) { logSink->push_back(t); };
        env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        env.addDumpHook = [](void (*routine)(void*), void* self) {
            dumpRoutine = routine;
            dumpSelf = self;
        };
        halIf_t ifs;
        ifs.env = env;
        hal = hal_Create(ifs);
    }
    void TearDown() override {
        zurnClose(*hal);
        SimulatedZurnDevice::setProcessCard(nullptr);
        hal.reset();
    }
    // Card bring-up and the radio set-up's release from reset, as the daemon's start-up does.
    void bringUp(CardOptions o = CardOptions{}) {
        o.virtualClock = true;
        card = std::make_shared<SimulatedCard>(o);
        SimulatedZurnDevice::setProcessCard(card);
        zurnBringUp(*hal);
        zurnRegs(*hal)->write32(0x010, 0);
        zurnRegs(*hal)->write32(0x010, 32);
        hal->regs = zurnRegs(*hal);
        hal->halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    }
    template <class F>
    std::string fatalOf(F fn) {
        try {
            fn();
        } catch (const Fatal& f) {
            return f.what();
        }
        return "";
    }
    bool logged(const std::string& text) const {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The interrupt thread's step: the chip interrupt service under the engine lock.
    void service() {
        const int sr = wrap_Lock(*hal, "wrap_irqThread");
        hals0misc_Isr(*hal);
        wrap_Unlock(*hal, sr);
    }
    halOwner_t hal;           // the chip layer made for the test
    std::shared_ptr<SimulatedCard> card;
    std::vector<std::string> log;
};

TEST_F(ChipStartTest, StartUpBuildsTheMemoryMapAndEnablesTheChip) {
    bringUp();
    const uint32_t hostStart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hal->zurn.pDmaHostMem));
    wrap_Init(*hal);
    EXPECT_TRUE(logged("ZUrN VER = 00030142"));
    EXPECT_EQ(hal->wrap.L0_ZUrN.Base, 0u);
    EXPECT_EQ(hal->wrap.L0_ZUrN.Capacity, 0x1400000u);
    EXPECT_EQ(hal->wrap.L0_ZUrN.nDesc, 48u);
    EXPECT_EQ(hal->wrap.L2_ZUrN.Base, 0x1400000u);
    EXPECT_EQ(hal->wrap.L2_ZUrN.Capacity, 0x500000u);
    EXPECT_EQ(hal->wrap.L2_ZUrN.nDesc, 512u);
    EXPECT_EQ(hal->wrap.L0_Host.Base, hostStart);
    EXPECT_EQ(hal->wrap.L0_Host.Kind, 1);
    EXPECT_EQ(hal->wrap.L2_Host.Base, hostStart + 0x100000);
    EXPECT_EQ(hal->wrap.L2_Host.Capacity, 0x500000u);
    EXPECT_EQ(hal->zurn.dmaHostMemSize, 0u);
    EXPECT_EQ(hal->wrap.L0Budget, 17920u);
    EXPECT_EQ(hal->wrap.L2Host, &hal->wrap.L2_Host);
    EXPECT_EQ(card->read32(0x804), 0x7CFu);
    EXPECT_EQ(card->read32(0xC00) & 0xFF, 17u);  // 32 MiB
    EXPECT_EQ(card->read32(0x82C), 0x3FAu);
    EXPECT_EQ(card->read32(0x984), 0x0002000Cu);
    EXPECT_EQ(card->read32(0x994), 0x00000040u);
    EXPECT_EQ(dumpRoutine, wrap_DeathDumpStep);
    EXPECT_EQ(dumpSelf, hal.get());  // the dump step carries its chip layer
    // Four 4 KiB descriptor areas and nothing else stay taken from L0_Host.
    for (const auto& l : hal->dma.lists) {
        ASSERT_NE(l.pVirtDesc, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(l.pVirtDesc) & 0xFFF, 0u);
    }
    EXPECT_EQ(smc0poolV_freeBytes(&hal->wrap.L0_Host), 0x100000u - 4 * 4096);
    // The chip runs: the LED timer fires and blinks through the host-interface mode.
    for (int k = 0; k < 40; ++k) {
        card->advance(hals0tmr_UsToTicks(*hal, 66666));
        service();
    }
    EXPECT_EQ(hal->misc.irqWithCause > 0, true);
}

TEST_F(ChipStartTest, StartUpRefusesWhatTheChipCannotHold) {
    // Host DMA memory one step short of both host pools.
    bringUp();
    hal->zurn.dmaHostMemSize = 0x5E6666;  // 5.9 MiB
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "dmaHostMemSize >= SMC2_HOSTSPACE");
    TearDown();
    SetUp();
    bringUp();
    hal->zurn.dmaHostMemSize = 0xFFFFF;
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "dmaHostMemSize >= SMC0_HOSTSPACE");
    // A chip outside the accepted family.
    TearDown();
    SetUp();
    CardOptions o;
    o.chipVersion = 0x00030201;
    bringUp(o);
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "(halsext.ZUrN_Ver & 0x00FFFF00) == 0x00030100");
    // Memory sizes: one the chip has no code for, and one too small for the pools.
    TearDown();
    SetUp();
    bringUp();
    hal->If.engine.memTestSize = [] { return 0x3000000u; };
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "Bad dspm_MemTestSize");
    TearDown();
    SetUp();
    bringUp();
    hal->If.engine.memTestSize = [] { return 0x1000000u; };
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "sdrBase <= dspm_MemTestSize");
    // A PLL that lost its lock before the start.
    TearDown();
    SetUp();
    bringUp();
    card->setPllUnlocked(true);
    EXPECT_EQ(fatalOf([this] { wrap_Init(*hal); }), "wrap_CheckPLL() == 0");
}

TEST_F(ChipStartTest, StartUpCallsTheEngineStepsInOrder) {
    static std::string order;
    order.clear();
    hal->If.engine.radarHwInit = [] { order += "radar,"; };
    hal->If.engine.dspmInit = [] { order += "dspm,"; };
    hal->If.engine.schedInit = [] { order += "sched,"; };
    bringUp();
    wrap_Init(*hal);
    EXPECT_EQ(order, "radar,dspm,sched,");
}

TEST_F(ChipStartTest, DeathDumpListsHeldLevelsAndRunsTheEngineDumps) {
    static std::string order;
    order.clear();
    hal->If.engine.dspmDump = [] { order += "dspm,"; };
    hal->If.engine.dspmShowSched = [](uint64_t) { order += "sched,"; };
    hal->If.engine.summary = [](uint64_t) { order += "summary,"; };
    hal->If.engine.pdDeathMarch = [] { order += "pd,"; };
    bringUp();
    wrap_Init(*hal);
    const int a = wrap_Lock(*hal, "outer");
    const int b = wrap_Lock(*hal, "inner");
    hal->wrap.trace[1] = 0x13;
    log.clear();
    wrap_DeathDump(*hal);
    ASSERT_GE(log.size(), 3u);
    size_t at = 0;
    while (at < log.size() && log[at].rfind("Mutex.", 0) != 0)
        ++at;
    ASSERT_LT(at + 1, log.size());
    EXPECT_EQ(log[at].rfind("Mutex.inner=", 0), 0u) << log[at];
    EXPECT_NE(log[at].find("[2];"), std::string::npos);
    EXPECT_EQ(log[at + 1].rfind("Mutex.outer=", 0), 0u);
    EXPECT_TRUE(logged("wrap_trace: 00 13 00 00 00 00 00 00"));
    EXPECT_TRUE(logged("L0_ZUrN 1400000/1400000 LWM="));
    EXPECT_EQ(order, "dspm,sched,summary,pd,");
    // The dump took the lock over at level 2; a dump step can still nest in it.
    EXPECT_EQ(wrap_LockLevel(*hal), 2);
    EXPECT_EQ(wrap_Lock(*hal, "dspm_Dump"), 3);
    wrap_Unlock(*hal, 3);
    // Here the seized levels are this thread's own, so they unwind normally.
    wrap_Unlock(*hal, b);
    wrap_Unlock(*hal, a);
    EXPECT_EQ(wrap_LockLevel(*hal), 0);
}

// A thread that held the lock when the dump took it over fails through the fatal path (which ends
// the process) when it next touches the lock, instead of waiting there for ever.
TEST_F(ChipStartTest, AHolderOfTheTakenOverLockEndsThroughTheFatalPath) {
    bringUp();
    wrap_Init(*hal);
    std::promise<int> locked;
    std::promise<void> dumped;
    std::promise<std::string> ended;
    std::shared_future<std::string> result = ended.get_future().share();
    std::thread holder([&] {
        const int sr = wrap_Lock(*hal, "holder");
        locked.set_value(wrap_Lock(*hal, "nested"));
        dumped.get_future().wait();
        try {
            wrap_Unlock(*hal, sr + 1);
            ended.set_value("returned");
        } catch (const Fatal& f) {
            ended.set_value(f.what());
        }
    });
    // Released and joined even when a check below fails; left behind only if it never ends.
    struct Join {
        std::thread& t;
        std::promise<void>& release;
        std::shared_future<std::string> done;
        bool released = false;
        ~Join() {
            if (!released)
                release.set_value();
            if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
                t.join();
            else
                t.detach();
        }
    } join{holder, dumped, result};
    std::future<int> level = locked.get_future();
    ASSERT_EQ(level.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(level.get(), 2);
    wrap_DeathDump(*hal);
    join.released = true;
    dumped.set_value();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the holder still waits";
    EXPECT_EQ(result.get(), "engine lock taken over by the fatal dump");
    EXPECT_EQ(wrap_LockLevel(*hal), 2) << "the dump's levels are left as they were";
}

TEST_F(ChipStartTest, DeathDumpSkipsEverythingForARemovedCard) {
    static int calls;
    calls = 0;
    hal->If.engine.dspmDump = [] { ++calls; };
    bringUp();
    wrap_Init(*hal);
    card->setRemoved(true);
    log.clear();
    wrap_DeathDump(*hal);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(logged("**** ZUrN has been removed ***"));
    EXPECT_FALSE(logged("wrap_trace"));
}

// --- Data buffers ------------------------------------------------------------------------------

class BufferTest : public ChipStartTest {
protected:
    void SetUp() override {
        ChipStartTest::SetUp();
        bringUp();
        wrap_Init(*hal);
        done.clear();
        doneSink = &done;
        hal->If.dwellDone = [](hals0bufDwell_t* d) { doneSink->push_back(d); };
        for (int k = 0; k < HALS0BUF_N; ++k)
            ASSERT_EQ(hals0buf_Refill(*hal, k), 0);
    }
    static hals0bufDwell_t dwell(uint32_t flags) {
        hals0bufDwell_t d{};
        d.Flags = flags;
        for (auto& x : d.Data)
            x = {HALS0BUF_NONE, 0, nullptr};
        return d;
    }
    // Produces `n` counting words into a buffer and serves the interrupts that follow.
    void produce(int buffer, uint32_t first, uint32_t n) {
        std::vector<uint32_t> w(n);
        std::iota(w.begin(), w.end(), first);
        for (uint32_t at = 0; at < n;) {
            const uint32_t piece = std::min<uint32_t>(n - at, 1024);
            ASSERT_EQ(card->produceBufferData(buffer, {w.data() + at, piece}), piece);
            at += piece;
            service();
        }
    }
    // Lets channel 3 finish and serves its interrupt.
    void runDma() {
        for (int k = 0; k < 200 && hals0dma_Busy(*hal, 3); ++k) {
            card->advance(4000);
            service();
        }
        ASSERT_FALSE(hals0dma_Busy(*hal, 3));
    }
    void collect(int buffer, hals0bufDwell_t* d) {
        const int sr = wrap_Lock(*hal, "test");
        hals0buf_Collect(*hal, buffer, d ? &d->Data[buffer] : nullptr);
        wrap_Unlock(*hal, sr);
    }
    void queueAndPoll(hals0bufDwell_t* d) {
        const int sr = wrap_Lock(*hal, "test");
        if (d)
            hals0buf_Queue(*hal, d);
        hals0buf_Poll(*hal);
        wrap_Unlock(*hal, sr);
    }
    static inline std::vector<hals0bufDwell_t*>* doneSink;
    std::vector<hals0bufDwell_t*> done;
};

TEST_F(BufferTest, RefillProgramsPingAndPongAndHoldsASpare) {
    for (int k = 0; k < HALS0BUF_N; ++k) {
        const hals0bufCtrl_t& c = hal->buf.ctrl[k];
        ASSERT_NE(c.Head, nullptr);
        ASSERT_NE(c.Spare, nullptr);
        EXPECT_EQ(c.NeedMore, 0);
        EXPECT_EQ(c.Head->next, c.Tail);
        EXPECT_EQ(c.Head->Flags & smc0blk_flag_HwWrite, smc0blk_flag_HwWrite);
        EXPECT_EQ(card->read32(c.Regs + 8), c.Head->Addr / 4);
        EXPECT_EQ(card->read32(c.Regs + 12), (c.Head->Addr + c.BlkSize - 4) / 4);
        EXPECT_EQ(card->read32(c.Regs + 16), c.Tail->Addr / 4);
        EXPECT_EQ(card->read32(c.Regs + 24), c.Head->Addr / 4);
    }
    EXPECT_EQ(hal->buf.ctrl[0].BlkSize, 0x40000u);
    EXPECT_EQ(hal->buf.ctrl[1].BlkSize, 0x30000u);
    EXPECT_EQ(hal->buf.ctrl[2].BlkSize, 0x10000u);
}

TEST_F(BufferTest, DataAcrossABlockBoundaryArriveAsOneHostCopy) {
    const uint32_t words = 0x10000 / 4 + 300;  // past the end of the first pulse block
    produce(2, 0, 100);
    hals0bufDwell_t first = dwell(0x40);
    collect(2, &first);
    EXPECT_EQ(first.Data[2].Len, 400u);
    produce(2, 1000, words);
    hals0bufDwell_t d = dwell(0x40);
    collect(2, &d);
    EXPECT_EQ(d.Data[2].Start, hal->buf.ctrl[2].Head->Addr + 400);
    EXPECT_EQ(d.Data[2].Len, words * 4);
    queueAndPoll(&first);
    queueAndPoll(&d);
    runDma();
    queueAndPoll(nullptr);
    runDma();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], &first);
    EXPECT_EQ(done[1], &d);
    uint32_t* p = nullptr;
    ASSERT_EQ(hals1buf_pull(*hal, &d.Data[2], &p), words * 4);
    ASSERT_NE(p, nullptr);
    for (uint32_t k = 0; k < words; ++k)
        ASSERT_EQ(p[k], 1000 + k) << "word " << k;
    // The second pull frees the host copy; the block the stream left is back in the pool.
    EXPECT_EQ(hals1buf_pull(*hal, &d.Data[2], &p), 0u);
    EXPECT_EQ(d.Data[2].Host, nullptr);
    EXPECT_EQ(hal->buf.ctrl[2].Head, hal->buf.ctrl[2].Current);
}

TEST_F(BufferTest, ADwellWithoutDataGetsNoHostCopy) {
    hals0bufDwell_t d = dwell(0x04);
    collect(0, &d);
    EXPECT_EQ(d.Data[0].Len, 0u);
    queueAndPoll(&d);
    ASSERT_EQ(done.size(), 1u);
    uint32_t* p = nullptr;
    EXPECT_EQ(hals1buf_pull(*hal, &d.Data[0], &p), 0u);
    EXPECT_EQ(d.Data[0].Host, nullptr);
}

TEST_F(BufferTest, CollectingWithoutADescriptorFreesPassedBlocksButNotTheCurrentOne) {
    const uint32_t blockWords = 0x10000 / 4;
    produce(2, 0, 10);
    hals0bufDwell_t keep = dwell(0x40);
    collect(2, &keep);  // held data in the first block
    smc0blk_t* first = hal->buf.ctrl[2].Head;
    produce(2, 0, 2 * blockWords);  // through the second block into the third
    const uint32_t before = smc0poolV_freeBytes(&hal->wrap.L0_ZUrN);
    collect(2, nullptr);
    // The fully passed second block went back; the first (holding kept data) stays.
    EXPECT_EQ(hal->buf.ctrl[2].Head, first);
    EXPECT_EQ(smc0poolV_freeBytes(&hal->wrap.L0_ZUrN), before + 0x10000);
    EXPECT_EQ(first->next, hal->buf.ctrl[2].Current);
}

TEST_F(BufferTest, HostPoolShortageKeepsCompletionsInOrder) {
    produce(1, 0, 32);
    hals0bufDwell_t a = dwell(0x20);
    collect(1, &a);
    produce(1, 500, 32);
    hals0bufDwell_t b = dwell(0x20);
    collect(1, &b);
    // Take the whole of L0_Host, the last 128 bytes as a block of their own.
    smc0blk_t* big = smc0poolV_alloc(&hal->wrap.L0_Host, 7, smc0poolV_freeBytes(&hal->wrap.L0_Host) - 128, 0);
    smc0blk_t* last = smc0poolV_alloc(&hal->wrap.L0_Host, 7, 128, 0x7F);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(last, nullptr);
    queueAndPoll(&a);
    queueAndPoll(&b);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(hals0buf_Pending(*hal), 2);
    EXPECT_EQ(a.Data[1].Host, nullptr);
    EXPECT_EQ(b.Data[1].Host, nullptr);
    // Room for one copy: the first dwell gets it, the second still waits behind.
    smc0poolV_free(last);
    queueAndPoll(nullptr);
    runDma();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], &a);
    EXPECT_EQ(hals0buf_Pending(*hal), 1);
    smc0poolV_free(big);
    queueAndPoll(nullptr);
    runDma();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], &b);
    uint32_t* p = nullptr;
    ASSERT_EQ(hals1buf_pull(*hal, &b.Data[1], &p), 128u);
    EXPECT_EQ(p[0], 500u);
    EXPECT_EQ(p[31], 531u);
    ASSERT_EQ(hals1buf_pull(*hal, &a.Data[1], &p), 128u);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[31], 31u);
}

TEST_F(BufferTest, AnOverrunIsCountedSaidOnceAndTheStreamGoesOn) {
    constexpr uint32_t kHalf = 0x10000 / 4;  // words a pulse block holds
    for (uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // More than the two halves hold at once: the chip fills both and drops the rest (the
        // second round starts 4 words into a half).
        std::vector<uint32_t> w(2 * kHalf + 8);
        std::iota(w.begin(), w.end(), 1000000 * (round + 1));
        const uint32_t stored = 2 * kHalf - 4 * round;
        ASSERT_EQ(card->produceBufferData(2, w), stored);
        EXPECT_EQ(fatalOf([this] {
                      const int sr = wrap_Lock(*hal, "wrap_irqThread");
                      hals0misc_Isr(*hal);
                      wrap_Unlock(*hal, sr);
                  }),
                  "");
        produce(2, 7000 + 10 * round, 4);
        hals0bufDwell_t d = dwell(0x40);
        collect(2, &d);
        ASSERT_EQ(d.Data[2].Len, (stored + 4) * 4);
        queueAndPoll(&d);
        runDma();
        queueAndPoll(nullptr);
        runDma();
        uint32_t* p = nullptr;
        ASSERT_EQ(hals1buf_pull(*hal, &d.Data[2], &p), (stored + 4) * 4);
        EXPECT_EQ(p[0], w[0]);
        EXPECT_EQ(p[stored - 1], w[stored - 1]);
        EXPECT_EQ(p[stored], 7000 + 10 * round);
        EXPECT_EQ(p[stored + 3], 7003 + 10 * round);
        EXPECT_EQ(hals1buf_pull(*hal, &d.Data[2], &p), 0u);
    }
    EXPECT_EQ(hal->buf.overruns[2], 2u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("overran") != std::string::npos; }), 1);
}

}  // namespace

namespace {

TEST_F(BufferTest, StatisticsLineShowsTheDifferencesSinceTheLastOne) {
    hals0misc_ShowStats(*hal, 1000);  // the base line
    produce(1, 0, 32);
    hals0bufDwell_t a = dwell(0x20);
    collect(1, &a);
    log.clear();
    hals0misc_ShowStats(*hal, 1000);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("; kbps=0+1024+0+0; Max=80/0/0/0; IRQ="), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("MOlK=-1.0--1.0; Lost=0;"), std::string::npos) << log[0];
    log.clear();
    hals0misc_ShowStats(*hal, 1000);
    EXPECT_NE(log[0].find("; kbps=0+0+0+0; Max=80/0/0/0; IRQ=0-0;"), std::string::npos) << log[0];
}

}  // namespace
