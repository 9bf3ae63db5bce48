/*
 * Checks how a stream of words fills two alternating halves of chip memory, and what the host must
 * do to keep it flowing. Most tests go through a simulated card's registers and
 * produceBufferData(), where words without a free half are dropped as an overrun. The dwell test
 * drives a BufferBlock directly through deliver() and drain(), where surplus words are held until
 * the host frees a half. In both, the host programs a half, sets the write position, starts the
 * block, then acknowledges each full half and programs it again.
 */
#include "platform/card/BufferBlock.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/ChipMemory.h"
#include "platform/card/SimulatedCard.h"

using platform::CardOptions;
using platform::SimulatedCard;
namespace reg = platform::cardreg;

namespace {

// That is 0x40 words. The end register holds the last word itself, not one past it: a half at
// 0x10000 runs from word 0x4000 to 0x403F.
constexpr uint32_t kBlock = 0x100;  // bytes per block in these tests

// Registers are addressed by word index from `base`, which a test must change before programming
// if it wants another buffer. Word 0 is control and status, word 1 takes 4 to acknowledge and 2 to
// stop, and word 6 is the write position, in words like the half addresses.
struct BufferFixture {
    SimulatedCard card{[] {
        CardOptions o;
        o.virtualClock = true;
        return o;
    }()};
    uint32_t base = reg::kBuffer0;

    uint32_t word(unsigned w) { return card.read32(base + 4 * w); }
    void set(unsigned w, uint32_t v) { card.write32(base + 4 * w, v); }
    // Programs a block at chip address `at` into ping (0) or pong (1).
    void program(int half, uint32_t at) {
        set(2 + 2 * half, at / 4);
        set(3 + 2 * half, (at + kBlock - 4) / 4);
    }
    // Consecutive values let a word read back from memory tell its place in the stream.
    std::vector<uint32_t> data(uint32_t first, size_t n) {
        std::vector<uint32_t> v(n);
        std::iota(v.begin(), v.end(), first);
        return v;
    }
};

TEST(BufferBlockTest, FillsPingThenPongAndInterrupts) {
    BufferFixture f;
    f.program(0, 0x10000);
    f.set(6, 0x10000 / 4);
    f.set(0, 3);
    f.program(1, 0x20000);
    EXPECT_EQ(f.word(0) & reg::kBufCtrlIdle, reg::kBufCtrlIdle);

    // 0x40 words fill ping exactly; 0x10 more go to pong.
    EXPECT_EQ(f.card.produceBufferData(0, f.data(1, 0x50)), 0x50u);
    EXPECT_EQ(f.word(0) & (reg::kBufCtrlPpIrq | reg::kBufCtrlOverrun | reg::kBufCtrlIdle), reg::kBufCtrlPpIrq);
    EXPECT_EQ(f.card.read32(reg::kIrqCause) & reg::kIfBuffer0, reg::kIfBuffer0);
    EXPECT_EQ(f.word(6), 0x20000 / 4 + 0x10);
    EXPECT_EQ(f.card.chipMemory().read(0x10000 + kBlock - 4), 0x40u);
    EXPECT_EQ(f.card.chipMemory().read(0x20000), 0x41u);

    // Acknowledge and supply the next block in ping: the stream goes on without overrun.
    f.set(1, 4);
    EXPECT_EQ(f.card.read32(reg::kIrqCause) & reg::kIfBuffer0, 0u);
    f.program(0, 0x30000);
    // Pong still has room for 0x30 words, so 0x51 to 0x80 finish it and 0x81 opens the new ping.
    EXPECT_EQ(f.card.produceBufferData(0, f.data(0x51, 0x40)), 0x40u);
    EXPECT_EQ(f.word(6), 0x30000 / 4 + 0x10);
    EXPECT_EQ(f.card.chipMemory().read(0x30000), 0x81u);
    EXPECT_EQ(f.word(0) & reg::kBufCtrlOverrun, 0u);
}

TEST(BufferBlockTest, OverrunWhenTheNextHalfWasNotSupplied) {
    BufferFixture f;
    f.program(0, 0x10000);
    f.set(6, 0x10000 / 4);
    f.set(0, 3);
    f.program(1, 0x20000);
    f.card.produceBufferData(0, f.data(1, 0x40));
    f.set(1, 4);  // acknowledged but ping not programmed again
    // Pong takes 0x40 of the 0x50 words; the other 0x10 find ping acknowledged but not supplied.
    // The return value counts only stored words.
    EXPECT_EQ(f.card.produceBufferData(0, f.data(0x41, 0x50)), 0x40u);
    EXPECT_EQ(f.word(0) & (reg::kBufCtrlPpIrq | reg::kBufCtrlOverrun), reg::kBufCtrlPpIrq | reg::kBufCtrlOverrun);
    EXPECT_EQ(f.card.produceBufferData(0, f.data(1, 1)), 0u);
}

TEST(BufferBlockTest, StopMakesItIdleAndDataResumesTheStream) {
    BufferFixture f;
    f.base = reg::kBuffer2;
    f.program(0, 0x10000);
    f.set(6, 0x10000 / 4);
    f.set(0, 3);
    f.card.produceBufferData(2, f.data(1, 3));
    EXPECT_EQ(f.word(0) & reg::kBufCtrlIdle, 0u);
    f.set(1, 2);
    EXPECT_EQ(f.word(0) & reg::kBufCtrlIdle, reg::kBufCtrlIdle);
    EXPECT_EQ(f.word(6), 0x10000 / 4 + 3);
    // The stop kept the write position, so the fourth word lands at 0x10000 + 3 * 4.
    f.card.produceBufferData(2, f.data(4, 1));
    EXPECT_EQ(f.word(0) & reg::kBufCtrlIdle, 0u);
    EXPECT_EQ(f.card.chipMemory().read(0x1000C), 4u);
}

TEST(BufferBlockTest, InjectedOverrunRaisesTheBufferCause) {
    BufferFixture f;
    f.base = reg::kBuffer1;
    f.card.injectOverrun(1);
    EXPECT_EQ(f.word(0) & reg::kBufCtrlOverrun, reg::kBufCtrlOverrun);
    EXPECT_EQ(f.card.read32(reg::kIrqCause) & reg::kIfBuffer1, reg::kIfBuffer1);
}

TEST(BufferBlockTest, NotStartedDropsData) {
    BufferFixture f;
    f.program(0, 0x10000);
    // The half is programmed, but control never received its start value of 3.
    EXPECT_EQ(f.card.produceBufferData(0, f.data(1, 4)), 0u);
}

TEST(BufferBlockTest, ADwellsRecordsWaitForTheHostInsteadOfOverrunning) {
    platform::ChipMemory memory(0x40000);
    platform::BufferBlock b;
    auto program = [&](int half, uint32_t at) {
        b.write(2 + 2 * half, at / 4);
        b.write(3 + 2 * half, (at + kBlock - 4) / 4);
    };
    program(0, 0x10000);
    b.write(6, 0x10000 / 4);
    b.write(0, 3);
    program(1, 0x20000);
    // 197 words with values 1 to 0xC5: 0x80 fill both halves and 0x45 stay held.
    std::vector<uint32_t> words(0x40 * 3 + 5);
    std::iota(words.begin(), words.end(), 1);
    // Three halves and more: two go in, the rest waits for the host without an overrun.
    b.deliver(words, memory);
    EXPECT_TRUE(b.holding());
    EXPECT_EQ(b.read(0) & (reg::kBufCtrlOverrun | reg::kBufCtrlIdle), 0u);
    EXPECT_TRUE(b.irqPending());
    b.write(1, 4);
    program(0, 0x30000);
    b.drain(memory);
    EXPECT_TRUE(b.holding());  // the five words of the fourth half
    EXPECT_EQ(memory.read(0x30000), 0x81u);
    EXPECT_EQ(memory.read(0x30000 + kBlock - 4), 0xC0u);
    b.write(1, 4);
    program(1, 0x20000);
    b.drain(memory);
    EXPECT_FALSE(b.holding());
    EXPECT_EQ(b.read(6), 0x20000 / 4 + 5);
    EXPECT_EQ(memory.read(0x20000 + 16), 0xC5u);
    // What a stop finds still held is lost, and shows as an overrun.
    b.deliver(std::vector<uint32_t>(0x80, 7), memory);
    // Pong has 0x3B words free and ping was not supplied again, so 0x45 of the 0x80 words stay
    // held.
    ASSERT_TRUE(b.holding());
    b.write(1, 2);
    EXPECT_FALSE(b.holding());
    EXPECT_EQ(b.read(0) & reg::kBufCtrlOverrun, reg::kBufCtrlOverrun);
}

}  // namespace
