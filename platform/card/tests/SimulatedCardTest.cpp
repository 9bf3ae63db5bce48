#include "platform/card/SimulatedCard.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/tests/ThreadSleeps.h"

using platform::CardOptions;
using platform::SimulatedCard;
namespace reg = platform::cardreg;
using namespace std::chrono_literals;

namespace {

CardOptions virtualOptions() {
    CardOptions o;
    o.virtualClock = true;
    o.virtualTicksPerRead = 0;  // time moves only when a test says so
    return o;
}

void enableInterrupts(SimulatedCard& card, uint32_t mask) {
    card.write32(reg::kIrqClear, 0);
    card.write32(reg::kIrqClear, 0xFFFFFFFF);
    card.write32(reg::kIrqEnable, mask);
    card.write32(reg::kIrqControl, reg::kIrqRearm);
}

TEST(SimulatedCardTest, ControlBlockReadsVersionsAndSignature) {
    CardOptions o = virtualOptions();
    SimulatedCard card(o);
    EXPECT_EQ(card.read32(reg::kCardVersion), 0x00040212u);
    EXPECT_EQ(card.read32(reg::kChipVersion), 0x00030142u);
    EXPECT_EQ(card.read32(reg::kSignature), reg::kSignatureValue);
    card.write32(reg::kSignature, 0);  // read-only
    EXPECT_EQ(card.read32(reg::kSignature), reg::kSignatureValue);
    card.write32(reg::kCtrl2, 5);
    EXPECT_EQ(card.read32(reg::kCtrl2), 5u);
}

TEST(SimulatedCardTest, ByteOrderControlCorrectsASwappedRegisterSpace) {
    CardOptions o = virtualOptions();
    o.registersSwappedAtPowerOn = true;
    SimulatedCard card(o);
    EXPECT_EQ(card.read32(reg::kSignature), 0x21436587u);
    card.write32(reg::kByteOrder, 0x01010101);
    EXPECT_EQ(card.read32(reg::kSignature), reg::kSignatureValue);
    card.write32(reg::kCtrl5, 0x12345678);
    EXPECT_EQ(card.read32(reg::kCtrl5), 0x12345678u);
    // The soft-reset key sequence puts the chip back to power-on state, byte order included.
    card.write32(reg::kSoftReset, reg::kSoftResetKey1);
    card.write32(reg::kSoftReset, reg::kSoftResetKey2);
    EXPECT_EQ(card.read32(reg::kSignature), 0x21436587u);
    EXPECT_EQ(card.read32(reg::kCtrl5), 0u);
    // Held in reset until software clears the reset bits.
    card.write32(reg::kByteOrder, 0x01010101);
    EXPECT_NE(card.read32(reg::kSoftReset) & reg::kSoftResetHeld, 0u);
    card.write32(reg::kSoftReset, 0);
    card.write32(reg::kSoftReset, 32);
    EXPECT_EQ(card.read32(reg::kSoftReset) & reg::kSoftResetHeld, 0u);
}

TEST(SimulatedCardTest, ClockLockAndStickyBits) {
    SimulatedCard card(virtualOptions());
    auto status = [&] { return card.read32(reg::kClock) & 0x0FE00000u; };
    EXPECT_EQ(status() >> 21, 0x1Fu);
    // The radio's clock set-up: PLL held, clock word written, PLL released, lock checked,
    // sticky bits cleared, checked again. Holding the PLL is not a lock loss.
    card.write32(reg::kClockPll, 0x80066741);
    card.write32(reg::kClock, 32);
    EXPECT_EQ(status(), 0u);
    card.write32(reg::kClockPll, 0x00066741);
    EXPECT_EQ(status() >> 21, 0x1Fu);
    card.write32(reg::kClock, card.read32(reg::kClock) | 0x0C000000);
    EXPECT_EQ(status() >> 21, 0x1Fu);
    EXPECT_EQ(card.read32(reg::kClock) & 0xFFu, 32u);
    // An injected unlock drops the lock and leaves the sticky bits after it returns.
    card.setPllUnlocked(true);
    EXPECT_EQ(status() & reg::kClockLockBits, 0u);
    card.setPllUnlocked(false);
    EXPECT_EQ(status(), reg::kClockLockBits | reg::kClockStickyLock | reg::kClockStickyPlock);
    card.write32(reg::kClock, reg::kClockStickyLock | reg::kClockStickyPlock | 32);
    EXPECT_EQ(status() >> 21, 0x1Fu);
}

TEST(SimulatedCardTest, OlderChipShowsFpgaPllInItsSignBit) {
    CardOptions o = virtualOptions();
    o.olderChip = true;
    o.cardVersion = 0x00030212;
    SimulatedCard card(o);
    card.write32(reg::kMemSize, 21);
    EXPECT_EQ(card.read32(reg::kMemSize), 0x80000015u);
    card.setPllUnlocked(true);
    EXPECT_EQ(card.read32(reg::kMemSize), 21u);
    EXPECT_EQ(card.chipMemory().size(), 0x04000000u);
}

TEST(SimulatedCardTest, CounterRunsAtTheTickRateAndWraps) {
    CardOptions o = virtualOptions();
    o.startTicks = 0xFFFFFF00u;
    SimulatedCard card(o);
    EXPECT_EQ(card.read32(reg::kClockCounter), 0xFFFFFF00u);
    card.advance(0x180);
    EXPECT_EQ(card.read32(reg::kClockCounter), 0x80u);
    EXPECT_EQ(card.now(), 0x100000080ull);
}

TEST(SimulatedCardTest, VirtualReadsCostTimeSoPollsEnd) {
    CardOptions o = virtualOptions();
    o.virtualTicksPerRead = 3;
    SimulatedCard card(o);
    uint32_t a = card.read32(reg::kClockCounter);
    uint32_t b = card.read32(reg::kClockCounter);
    EXPECT_EQ(b - a, 3u);
}

TEST(SimulatedCardTest, CompareRegisterFiresWhenTheCounterReachesIt) {
    SimulatedCard card(virtualOptions());
    card.advance(1000);
    card.write32(reg::kTimerCompare, 1100);
    card.advance(99);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, 0u);
    card.advance(1);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, reg::kIfTimer);
    // Programming the compare acknowledges; a value already passed fires only after a wrap.
    card.write32(reg::kTimerCompare, 1000);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, 0u);
    card.advance(1'000'000);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, 0u);
    card.advance(0x100000000ull);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, reg::kIfTimer);
}

TEST(SimulatedCardTest, DwellTimerCountsDownAndEndsTheDwell) {
    SimulatedCard card(virtualOptions());
    card.write32(reg::kDwellTimer, 500);
    card.advance(200);
    EXPECT_EQ(card.read32(reg::kDwellTimer), 300u);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfDwellEnd, 0u);
    card.advance(300);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfDwellEnd, reg::kIfDwellEnd);
    card.write32(reg::kDwellTimer, 0);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfDwellEnd, 0u);
    // Cleared before it ran out: never fires.
    card.write32(reg::kDwellTimer, 50);
    card.write32(reg::kDwellTimer, 0);
    card.advance(100);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfDwellEnd, 0u);
}

TEST(SimulatedCardTest, InterruptIsDeliveredOncePerRearm) {
    SimulatedCard card(virtualOptions());
    enableInterrupts(card, 0x7CF);
    card.raiseCause(reg::kIfSbTrigger);
    EXPECT_TRUE(card.waitInterrupt(0us));
    // Not re-armed: the pending cause does not interrupt again.
    EXPECT_FALSE(card.waitInterrupt(0us));
    card.write32(reg::kIrqClear, reg::kIfSbTrigger);
    card.write32(reg::kIrqControl, reg::kIrqRearm);
    EXPECT_FALSE(card.waitInterrupt(0us));
    // A masked cause stays visible in the cause register but does not interrupt.
    card.write32(reg::kIrqEnable, 0x5CF);
    card.injectEngineError(0x100);
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfEngine, reg::kIfEngine);
    EXPECT_FALSE(card.waitInterrupt(0us));
    card.write32(reg::kIrqEnable, 0x7CF);
    EXPECT_TRUE(card.waitInterrupt(0us));
    EXPECT_EQ(card.read32(reg::kEngineCsr) & 0x100, 0x100u);
}

TEST(SimulatedCardTest, WaitWakesWhenAnotherThreadMovesVirtualTime) {
    SimulatedCard card(virtualOptions());
    enableInterrupts(card, reg::kIfTimer);
    card.write32(reg::kTimerCompare, 4000);
    std::thread mover([&] {
        for (int k = 0; k < 40; ++k) {
            card.advance(100);
            std::this_thread::sleep_for(1ms);
        }
    });
    bool got = card.waitInterrupt(20s);
    mover.join();
    EXPECT_TRUE(got);
    EXPECT_GE(card.now(), 4000u);
}

TEST(SimulatedCardTest, RealTimeTimerInterruptArrives) {
    SimulatedCard card;  // real-time clock
    enableInterrupts(card, reg::kIfTimer);
    uint32_t now = card.read32(reg::kClockCounter);
    card.write32(reg::kTimerCompare, now + 40 * 2000);  // 2 ms
    EXPECT_TRUE(card.waitInterrupt(10s));
    EXPECT_EQ(card.read32(reg::kIrqCause) & reg::kIfTimer, reg::kIfTimer);
}

TEST(SimulatedCardTest, AWaiterWakesForADwellProgrammedWhileItWaits) {
    // Counter reads no longer catch events up, so a waiter sleeping until a later event must be
    // woken by the write that brings one closer. The dwell is programmed once the waiter sleeps.
    SimulatedCard card;  // real-time clock
    enableInterrupts(card, reg::kIfDwellEnd);
    std::atomic<pid_t> tid = 0;
    std::atomic<bool> got = false;
    std::thread waiter([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        got = card.waitInterrupt(30s);
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && (tid == 0 || !threadSleeps(tid)))
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    card.write32(reg::kDwellTimer, 40 * 1000);  // 1 ms
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(SimulatedCardTest, WaitTimesOutWithoutACause) {
    SimulatedCard card(virtualOptions());
    enableInterrupts(card, 0x7CF);
    EXPECT_FALSE(card.waitInterrupt(1ms));
}

TEST(SimulatedCardTest, ReleasedChipMemoryGivesBackOnlyWholePagesInside) {
    SimulatedCard card(virtualOptions());
    auto& mem = card.chipMemory();
    const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    auto resident = [&](uint32_t at) {
        unsigned char in = 0;
        EXPECT_EQ(mincore(mem.bytes() + at, 1, &in), 0);
        return (in & 1) != 0;
    };
    for (uint32_t a = 0; a < 4 * page; a += 4)
        mem.write(a, a | 1);
    struct Case {
        const char* name;
        uint32_t from, bytes;
        std::vector<uint32_t> given;  // pages that go back
    } cases[] = {
        {"within one page", page + 8, page / 2, {}},
        {"from inside the first page to inside the fourth", 12, 3 * page, {1, 2}},
        {"one whole page", 3 * page, page, {3}},
        {"past the end of memory", mem.size() - page, 2 * page, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t a = 0; a < 4 * page; a += 4)
            mem.write(a, a | 1);
        card.releaseChipMemory(c.from, c.bytes);
        for (uint32_t p = 0; p < 4; ++p) {
            const bool given = std::count(c.given.begin(), c.given.end(), p) > 0;
            EXPECT_EQ(resident(p * page), !given) << p;
            // A page given back reads as zero; the words around the range keep their values.
            EXPECT_EQ(mem.read(p * page + page - 4), given ? 0u : (p * page + page - 4) | 1) << p;
        }
    }
}

TEST(SimulatedCardTest, MemoryWindowFetchesWholeLines) {
    // The real-time card serves words of the held line without reading its clock: same results.
    for (const bool virtualClock : {true, false}) {
        SimulatedCard card(virtualClock ? virtualOptions() : CardOptions{});
        auto& mem = card.chipMemory();
        for (uint32_t k = 0; k < 16; ++k)
            mem.write(0x800 * 4 + 4 * k, 0xA000 + k);
        card.write32(reg::kMemPage, 8);  // chip word 0x800
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 3), 0xA003u) << virtualClock;
        // The line is held: a change behind it is not seen until another line is fetched.
        mem.write(0x800 * 4 + 4 * 5, 0xBEEF);
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 5), 0xA005u) << virtualClock;
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 8), 0xA008u) << virtualClock;
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 5), 0xBEEFu) << virtualClock;
        // Writes through the window reach memory and the held line.
        card.write32(reg::kMemWindow + 4 * 9, 0x1234);
        EXPECT_EQ(mem.read(0x809 * 4), 0x1234u) << virtualClock;
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 9), 0x1234u) << virtualClock;
        // Another page is another line, though the offset in the window is the same.
        mem.write(0x900 * 4 + 4 * 9, 0x5678);
        card.write32(reg::kMemPage, 9);
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 9), 0x5678u) << virtualClock;
        // A run of reads sees what single reads see, across lines and in the bus's byte order.
        card.write32(reg::kMemPage, 8);
        card.write32(reg::kByteOrder, 1);
        EXPECT_EQ(card.read32(reg::kMemWindow), __builtin_bswap32(0xA000u)) << virtualClock;
        mem.write(0x803 * 4, 0xC0DE);  // behind the held line: a run starting there still sees 0xA003
        uint32_t run[12] = {};
        card.readRun(reg::kMemWindow + 4 * 2, run, 12);
        for (uint32_t k = 0; k < 12; ++k)
            EXPECT_EQ(__builtin_bswap32(run[k]), k == 1 ? 0xA003u : mem.read((0x802 + k) * 4)) << virtualClock << " word " << k;
        // The run leaves its last line held, as single reads would.
        const uint32_t before = mem.read(0x80E * 4);
        mem.write(0x80E * 4, 0xFACE);
        EXPECT_EQ(card.read32(reg::kMemWindow + 4 * 14), __builtin_bswap32(before)) << virtualClock;
    }
}

TEST(SimulatedCardTest, HostModeWordDrivesTheLed) {
    for (bool older : {false, true}) {
        CardOptions o = virtualOptions();
        o.olderChip = older;
        SimulatedCard card(o);
        uint32_t base = older ? 0u : 5u;
        const uint32_t toggles[4] = {0, 4, 5, 1};
        for (int mode = 0; mode < 4; ++mode) {
            card.write32(reg::kHostMode, 0x100 | (base ^ toggles[mode]));
            EXPECT_EQ(card.ledCode(), mode) << "older " << older;
        }
    }
}

TEST(SimulatedCardTest, RemovedCardReadsAllOnesAndEndsWaits) {
    SimulatedCard card(virtualOptions());
    card.setRemoved(true);
    EXPECT_EQ(card.read32(reg::kSignature), 0xFFFFFFFFu);
    EXPECT_FALSE(card.waitInterrupt(10s));  // returns at once
    SimulatedCard realTime;  // its counter reads take no lock, and still see the bus gone
    realTime.setRemoved(true);
    EXPECT_EQ(realTime.read32(reg::kClockCounter), 0xFFFFFFFFu);
}

TEST(SimulatedCardTest, EsdUpsetRecoversAfterPciResets) {
    CardOptions o = virtualOptions();
    o.presence = CardOptions::Presence::Esd;
    o.esdResetsToRecover = 2;
    SimulatedCard card(o);
    EXPECT_EQ(card.read32(reg::kCardVersion), 0xFFFFFFFFu);
    card.resetPciConfig();
    EXPECT_EQ(card.read32(reg::kSignature), 0xFFFFFFFFu);
    card.resetPciConfig();
    EXPECT_EQ(card.read32(reg::kSignature), reg::kSignatureValue);
}

TEST(SimulatedCardTest, RadioGainWritesCompleteAtOnce) {
    SimulatedCard card(virtualOptions());
    card.write32(reg::kRadioGainControl, 0xA00 | 0x180);
    EXPECT_EQ(card.read32(reg::kRadioGainControl), 0xA00u);
    EXPECT_EQ(card.read32(reg::kRadioStatus) & 0x60000000u, 0x60000000u);  // synthesizers locked
}

}  // namespace
