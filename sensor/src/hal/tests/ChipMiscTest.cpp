/*
 * Drives the chip's interrupt service and the hardware helpers next to it against a simulated
 * card. The fixture hooks small handlers into the chip layer; a test sets a cause bit or moves the
 * card's clock, isr() runs one service pass under the engine lock, and the handlers note in served
 * what was called and in which order. A fatal check surfaces as an exception, so the tests compare
 * its text through fatalOf. The last test leaves the fixture aside and runs timer, dispatch and
 * interrupt thread together on a real-time card.
 */
#include "sensor/src/hal/hals0_misc.h"

#include "ChipFixture.h"

namespace {

using namespace chipfixture;

std::vector<std::string> served;
// With 1000 the trigger is acknowledged whenever its handler runs; with 0 the cause stays set,
// which keeps the service looping.
int sbLeft;  // SB triggers the handler clears before it stops clearing
// Returned by the engineDeath hook: -1 shows up as Code=FF and ends in a fatal stop, while 3 is
// only logged.
int deathCode;

class ChipMiscTest : public ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        served.clear();
        sbLeft = 1000;
        deathCode = -1;
        hal->If.blocks = {};
        // Each handler has to clear its own cause, or the service would find the same bit again on
        // its next pass.
        hal->If.blocks.dwellIrq = [this] {
            served.push_back("dwell");
            hals0misc_ClearDwellTime(*hal);
        };
        hal->If.blocks.sbIrq = [this] {
            served.push_back("sb");
            if (sbLeft-- > 0)
                halRegWrite(*hal, reg::kIrqClear, reg::kIfSbTrigger);
        };
        hal->If.blocks.engineDeath = [] { return deathCode; };
        // Causes left from bring-up are cleared before the mask is written, so that a test starts
        // with only the causes it raises itself.
        card->write32(reg::kIrqClear, 0xFFFFFFFF);
        card->write32(reg::kIrqEnable, 0x7CF);
        card->write32(reg::kIrqControl, 2);
    }
    void TearDown() override {
        hal->If.blocks = {};
        ChipFixture::TearDown();
    }
    // Does one step of the interrupt thread. The lock is given back on the throwing path too,
    // because a test may call this again after a fatal stop and the next wrap_Lock would otherwise
    // nest one level deeper.
    void isr() {
        int sr = wrap_Lock(*hal, "wrap_irqThread");
        try {
            hals0misc_Isr(*hal);
        } catch (...) {
            wrap_Unlock(*hal, sr);
            throw;
        }
        wrap_Unlock(*hal, sr);
    }
};

TEST_F(ChipMiscTest, DwellEndIsServedBeforeTheSbTrigger) {
    card->raiseCause(reg::kIfDwellEnd | reg::kIfSbTrigger);
    // A wait of zero seconds only polls: the interrupt must already be pending, since nothing else
    // advances the card here.
    ASSERT_TRUE(card->waitInterrupt(std::chrono::seconds(0)));
    isr();
    EXPECT_EQ(served, (std::vector<std::string>{"dwell", "sb"}));
    EXPECT_EQ(hal->wrap.trace[0], 0);
    // The service re-armed the interrupt.
    card->raiseCause(reg::kIfSbTrigger);
    EXPECT_TRUE(card->waitInterrupt(std::chrono::seconds(0)));
}

TEST_F(ChipMiscTest, TimerInterruptRunsTheTimers) {
    hals0tmr_t t{1, record, 0, 0};
    hals0tmr_start(*hal, &t, 4000);
    // 4000 ticks are 100 us at 40 ticks per us, so an advance of 5000 is past the due time.
    card->advance(5000);
    ASSERT_TRUE(card->waitInterrupt(std::chrono::seconds(0)));
    isr();
    EXPECT_EQ(fired, std::vector<std::string>{"1"});
}

TEST_F(ChipMiscTest, StormsReservedBitsAndRadioInterruptsStop) {
    sbLeft = 0;  // the trigger never clears
    card->raiseCause(reg::kIfSbTrigger);
    EXPECT_EQ(fatalOf([&] { isr(); }), "--TMO != 0");
    // The service gives up on the 100th pass, so a cause that never clears ends in a stop instead
    // of an endless loop.
    EXPECT_EQ(served.size(), 100u);

    // The trigger from the storm is still set at this point. Unless it is cleared, the next pass
    // would meet it together with the reserved bit under test.
    card->write32(reg::kIrqClear, 0xFFFFFFFF);
    card->raiseCause(0x2000);
    EXPECT_EQ(fatalOf([&] { isr(); }), "! (gl_IF & (gl_IE_RSVD + gl_IE_GBUS))");

    card->write32(reg::kIrqClear, 0xFFFFFFFF);
    card->raiseCause(reg::kIfRadio);
    EXPECT_EQ(fatalOf([&] { isr(); }), "RIM IRQ not expected");
}

// With a code from the engineDeath hook the error is logged and the service returns normally, as
// isr() would throw on a fatal stop.
TEST_F(ChipMiscTest, EngineErrorIsReportedOnce) {
    deathCode = 3;
    card->injectEngineError(0x100);
    isr();
    EXPECT_EQ(count("MOlK Error"), 1);
    EXPECT_EQ(count("MOlK CSR=00000100 PC=00 Cnf=0 Code=03 DMEM Error"), 1);
    EXPECT_EQ(count("DMEM"), 1);  // the dump's title
    // 0x7CF without 0x200 gives 0x5CF: the service masks the engine error, and a second dump
    // request returns null and logs nothing.
    EXPECT_EQ(card->read32(reg::kIrqEnable), 0x5CFu);
    EXPECT_EQ(hals0misc_EngineDump(*hal, "again"), nullptr);
    EXPECT_EQ(count("again"), 0);
}

TEST_F(ChipMiscTest, EngineErrorWithoutACallStops) {
    card->injectEngineError(0x020);
    EXPECT_EQ(fatalOf([&] { isr(); }), "MOlK Error");
    EXPECT_EQ(count("MOlK CSR=00000020 PC=00 Cnf=0 Code=FF Abort"), 1);
}

TEST_F(ChipMiscTest, ReadChipMemAcrossPagesAndAfreshOnTheSameLine) {
    auto& mem = card->chipMemory();
    for (uint32_t k = 0; k < 400; ++k)
        mem.write(0x40000 + 4 * k, 0x5000 + k);
    std::vector<uint32_t> out(300);
    // 300 words are 1200 bytes, so the read has to move on through several stretches of chip
    // memory without a gap or a repeat.
    hals0misc_ReadChipMem(*hal, out.data(), 0x40000, 300);
    for (uint32_t k = 0; k < 300; ++k)
        ASSERT_EQ(out[k], 0x5000 + k) << k;
    // Memory changes behind the window's line; a new read of that line still sees it.
    mem.write(0x40000 + 4 * 298, 0xABCD);
    // The read starts at word 297, so the changed word 298 lands in out[1].
    hals0misc_ReadChipMem(*hal, out.data(), 0x40000 + 4 * 297, 2);
    EXPECT_EQ(out[1], 0xABCDu);
    EXPECT_EQ(fatalOf([&] { hals0misc_ReadChipMem(*hal, out.data(), 0x40002, 1); }), "(srcZUrN & 0x03) == 0");
}

TEST_F(ChipMiscTest, DwellTimerEndsTheDwell) {
    // The dwell handler calls hals0misc_ClearDwellTime, which is why the cause bit reads zero
    // after the service.
    hals0misc_SetDwellTime(*hal, 8192);
    card->advance(9000);
    ASSERT_TRUE(card->waitInterrupt(std::chrono::seconds(0)));
    isr();
    EXPECT_EQ(served, std::vector<std::string>{"dwell"});
    EXPECT_EQ(card->read32(reg::kIrqCause) & reg::kIfDwellEnd, 0u);
}

TEST_F(ChipMiscTest, CheckHwSeesRemovalAndUnlockedClocks) {
    // The card check needs the chip out of reset.
    card->write32(reg::kSoftReset, 0);
    EXPECT_EQ(hals0misc_CheckHw(*hal), 1);
    EXPECT_EQ(count("*** IF="), 1);
    card->setPllUnlocked(true);
    EXPECT_EQ(hals0misc_CheckHw(*hal), 0);
    EXPECT_EQ(count("SDR PLL Unlocked (3)"), 1);
    card->setRemoved(true);
    // The PLL is still unlocked here, yet the removal is what gets logged.
    EXPECT_EQ(hals0misc_CheckHw(*hal), 0);
    EXPECT_EQ(count("**** ZUrN has been removed ***"), 1);
}

TEST_F(ChipMiscTest, SampleExtendsBusyCountersAndChecksThePll) {
    card->write32(reg::kSoftReset, 0);
    // One register holds two 16-bit counters, the high half feeding busyTotal[0] and the low half
    // busyTotal[1].
    card->write32(0x1A1C, 0xFFF00010);
    hals0misc_Sample(*hal);
    card->write32(0x1A1C, 0x00100020);  // the high counter wrapped
    hals0misc_Sample(*hal);
    // The high half goes from 0xFFF0 to 0x0010, a step of 0x20 modulo 0x10000, and 0xFFF0 + 0x20 =
    // 0x10010. The low half just grows from 0x10 to 0x20.
    EXPECT_EQ(hal->misc.busyTotal[0], 0x10010u);
    EXPECT_EQ(hal->misc.busyTotal[1], 0x20u);
    // The clock is read again after the sample, so the shifted time may already be one unit
    // further on.
    EXPECT_LE(static_cast<uint32_t>(hals0tmr_Now(*hal) >> HALS_STAT_SHIFT) - hal->misc.sampleTime, 1u);
    card->setPllUnlocked(true);
    EXPECT_EQ(fatalOf([this] { hals0misc_Sample(*hal); }), "wrap_CheckPLL() == 0");
}

}  // namespace

namespace {

// Atomic because the callback adds to it on the interrupt thread while the test thread polls it.
std::atomic<int> realFired{0};

// The whole path on a real-time card: interrupt thread, dispatch, chip timer.
TEST(ChipIrqThreadTest, TimerFiresThroughTheInterruptThread) {
    halEnv_t env;
    env.fatal = [](const char*, int, const char* text) { throw std::runtime_error(text); };
    halIf_t ifs;
    ifs.env = env;
    halOwner_t hal = hal_Create(ifs);
    auto card = std::make_shared<platform::SimulatedCard>(platform::CardOptions{});
    platform::SimulatedZurnDevice::setProcessCard(card);
    zurnBringUp(*hal);
    hal->regs = zurnRegs(*hal);
    hal->regs->write32(reg::kSoftReset, 0);  // what the radio set-up does
    hal->regs->write32(reg::kSoftReset, 32);
    // The limits are 0x7FFFFFFF divided by 160 and by 4, so a value within its limit times that
    // factor still fits a signed 32-bit integer.
    hal->halsext = {0x00030142, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};
    wrap_LockInit(*hal);
    hals0tmr_Init(*hal);
    hal->regs->write32(reg::kIrqClear, 0xFFFFFFFF);
    hal->regs->write32(reg::kIrqEnable, 0x7CF);
    hal->regs->write32(reg::kIrqControl, 2);

    realFired = 0;
    std::thread irq([chip = hal.get()] { wrap_irqThread(*chip); });
    static hals0tmr_t t;
    // A cancelled timer is called back as well, so only the expired state counts.
    t = hals0tmr_t{0, [](hals0tmr_t* p) {
                       if (p->State == hals0tmr_state_expired)
                           ++realFired;
                   },
                   0, 0};
    hals0tmr_start(*hal, &t, static_cast<int32_t>(hals0tmr_UsToTicks(*hal, 2000)));
    // Waits up to 1000 times 10 ms, about 10 s, for a timer due after 2 ms, which leaves room for
    // a slow machine.
    for (int k = 0; k < 1000 && realFired == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The thread works on a plain pointer to the chip layer, so it must be stopped and joined
    // before the card is closed and hal is released.
    wrap_irqStop(*hal);
    irq.join();
    EXPECT_EQ(realFired.load(), 1);

    zurnClose(*hal);
    platform::SimulatedZurnDevice::setProcessCard(nullptr);
    hal.reset();
}

}  // namespace
