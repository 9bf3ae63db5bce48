/*
 * Tests the card access layer against a simulated card: opening and bring-up, DMA memory and
 * address translation, the interrupt wait, the card state and the clock check. A test installs a
 * card with chosen options, opens it through zurnBringUp or zurnOpen, and then changes the card
 * under the running layer to provoke a fault. Fatal errors arrive as exceptions, so their texts
 * can be compared, and log lines are collected for the same purpose. The card has to be installed
 * before the layer opens it.
 */
#include "sensor/src/hal/zurn.h"

#include "sensor/src/hal/hal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/SimulatedZurnDevice.h"

using platform::CardOptions;
using platform::SimulatedCard;
using platform::SimulatedZurnDevice;
namespace reg = platform::cardreg;

namespace {

// Thrown by the fatal hook, so that a fatal error unwinds to the test instead of ending the
// process; what() is the text given to the hook.
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Owns one chip layer per test, with hooks for log, fatal and sleep. The log hook writes into this
// object, so the layer is destroyed in TearDown while the log still exists.
class ZurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        halEnv_t env;
        env.log = [this](const char*, int, const std::string& t) { log.push_back(t); };
        env.fatal = [](const char*, int, const char* text) { throw Fatal(text); };
        // Sleeps return at once, so retries and delays cost the tests no time.
        env.sleepMs = [](uint32_t) {};
        halIf_t ifs;
        ifs.env = env;
        hal = hal_Create(ifs);
    }
    void TearDown() override {
        zurnClose(*hal);
        SimulatedZurnDevice::setProcessCard(nullptr);
        hal.reset();
    }
    std::shared_ptr<SimulatedCard> install(CardOptions o = {}) {
        // Set whatever options the test passes, so that time in the card does not follow the
        // host's clock.
        o.virtualClock = true;
        card = std::make_shared<SimulatedCard>(o);
        SimulatedZurnDevice::setProcessCard(card);
        return card;
    }
    // What the radio's clock set-up leaves behind: chip out of reset.
    void releaseReset() {
        zurnRegs(*hal)->write32(reg::kSoftReset, 0);
        zurnRegs(*hal)->write32(reg::kSoftReset, 32);
    }
    bool logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }
    // Runs `fn` and returns the text of the fatal error it ended with, or an empty string when it
    // ran through. Other exceptions pass on and fail the test.
    template <class F>
    std::string fatalOf(F fn) {
        try {
            fn();
        } catch (const Fatal& f) {
            return f.what();
        }
        return "";
    }

    std::vector<std::string> log;
    halOwner_t hal;           // the chip layer made for the test
    std::shared_ptr<SimulatedCard> card;
};

TEST_F(ZurnTest, NoCardIsLoggedAndExitsAsNotPresent) {
    CardOptions o;
    o.presence = CardOptions::Presence::Absent;
    install(o);
    EXPECT_EQ(zurnOpen(*hal), 0);
    EXPECT_TRUE(logged("No sensor card found: the driver offers no device"));
    EXPECT_EQ(zurnCardState(hal.get()), ZURN_STATE_NOT_PRESENT);
    EXPECT_STREQ(zurnExitMessage(zurnCardState(hal.get())), "Exiting - zurn card not present");
    // Bring-up needs an open device, so without a card it is fatal, where zurnOpen just returns 0.
    EXPECT_EQ(fatalOf([this] { zurnBringUp(*hal); }), "Failed to open zurn device");
}

TEST_F(ZurnTest, BringUpOnTheNewerChip) {
    install();
    zurnBringUp(*hal);
    EXPECT_EQ(zurnOpen(*hal), 1);  // already open
    EXPECT_TRUE(logged("ZUrN driver = 1.0.0.4"));
    EXPECT_TRUE(logged("Chip VER = 00040212"));
    EXPECT_TRUE(logged("DMA buffer allocated"));
    ASSERT_NE(hal->zurn.pDmaHostMem, nullptr);
    // The whole buffer must lie below 4 GiB, since its addresses are handled as 32-bit values, for
    // example when wrap_Init makes the host pools.
    EXPECT_LT(reinterpret_cast<uintptr_t>(hal->zurn.pDmaHostMem) + ZURN_DMA_HOSTSIZ, 0x100000000ull);
    EXPECT_EQ(hal->zurn.dmaHostMemSize, ZURN_DMA_HOSTSIZ);
    EXPECT_EQ(hal->zurn.pDmaHostMem[ZURN_DMA_HOSTSIZ / 4 - 1], 0u);
    EXPECT_FALSE(hal->zurn.olderChip);
    EXPECT_EQ(card->read32(reg::kCtrl2), 5u);
    // Bits 0 and 2 of the host mode register are set for the newer chip; ChipVersions shows them
    // clear for the older one.
    EXPECT_EQ(card->read32(reg::kHostMode) & 5u, 5u);
    EXPECT_EQ(zurnCardState(hal.get()), 0);
    EXPECT_EQ(zurnExitMessage(0), nullptr);
}

TEST_F(ZurnTest, SwappedRegisterSpaceIsCorrected) {
    CardOptions o;
    o.registersSwappedAtPowerOn = true;
    install(o);
    zurnBringUp(*hal);
    EXPECT_EQ(card->read32(reg::kSignature), reg::kSignatureValue);
}

// The low nine bits of the version do not count: 0x000403FF masks to 0x00040200 and is accepted,
// while 0x00030412 masks to 0x00030400 and is refused.
TEST_F(ZurnTest, ChipVersions) {
    struct Case {
        uint32_t version;
        bool accepted;
        bool older;
    } cases[] = {{0x00030212, true, true}, {0x000403FF, true, false}, {0x00050200, false, false},
                 {0x00030412, false, false}};
    for (const auto& c : cases) {
        CardOptions o;
        o.cardVersion = c.version;
        install(o);
        std::string f = fatalOf([this] { zurnBringUp(*hal); });
        if (c.accepted) {
            EXPECT_EQ(f, "") << std::hex << c.version;
            EXPECT_EQ(hal->zurn.olderChip, c.older) << std::hex << c.version;
            EXPECT_EQ(card->read32(reg::kHostMode) & 5u, c.older ? 0u : 5u);
        } else {
            EXPECT_EQ(f, "((chipVersion & 0xFFFFFE00) == 0x00030200) || ((chipVersion & 0xFFFFFE00) == 0x00040200)");
        }
        // Closed in each round, so that the next case opens its own card and reads that card's
        // version.
        zurnClose(*hal);
    }
}

TEST_F(ZurnTest, UpsetCardCannotBeCorrected) {
    CardOptions o;
    o.presence = CardOptions::Presence::Esd;
    install(o);
    EXPECT_EQ(fatalOf([this] { zurnBringUp(*hal); }), "Endianness not corrected!");
}

TEST_F(ZurnTest, DmaMemoryInTwoSteps) {
    CardOptions o;
    // The buffer is larger than one 4 MiB chunk, so a second request has to supply the rest.
    o.dmaChunkBytes = 0x400000;
    install(o);
    ASSERT_EQ(zurnOpen(*hal), 1);
    uint32_t* mem = zurnGetDmaBuf(*hal, ZURN_DMA_HOSTSIZ);
    ASSERT_NE(mem, nullptr);
    // Exactly one such line means that a single further step was enough; the range checked below
    // must then be contiguous.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("Remaining := [", 0) == 0; }), 1);
    uint32_t start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem));
    char want[64];
    std::snprintf(want, sizeof want, "DMA address range := [%x, %x)", start, start + ZURN_DMA_HOSTSIZ);
    EXPECT_TRUE(logged(want));
    EXPECT_EQ(fatalOf([this] { zurnGetDmaBuf(*hal, ZURN_DMA_MAXSIZ + 1); }), "bytes <= ZURN_DMA_MAXSIZ");
}

TEST_F(ZurnTest, DmaTranslationThroughTheDriver) {
    install();
    zurnBringUp(*hal);
    // An 8-byte header followed by one 16-byte entry: the address in bytes 8 to 15, lowest byte
    // first, and the length from byte 16. The reply has its count and length at the same offsets.
    uint8_t req[8 + 16] = {};
    req[0] = 1;  // operation
    req[4] = 1;  // count
    uint64_t va = reinterpret_cast<uintptr_t>(hal->zurn.pDmaHostMem) + 0x1000;
    for (int k = 0; k < 8; ++k)
        req[8 + k] = static_cast<uint8_t>(va >> (8 * k));
    req[16] = 0x40;  // 64 bytes
    std::vector<uint8_t> reply(ZURN_DMA_REPLY);
    EXPECT_EQ(zurnDmaTranslate(*hal, req, sizeof req, reply.data()), 0);
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(reply[16], 0x40);
    // Flips address bit 30, which moves the buffer 1 GiB away.
    req[8 + 3] ^= 0x40;  // outside DMA memory
    EXPECT_EQ(zurnDmaTranslate(*hal, req, sizeof req, reply.data()), -1);
    EXPECT_TRUE(logged("IOCTL_ZURN_DMA return c000000d"));
}

TEST_F(ZurnTest, InterruptWaitChecksResetAndClocks) {
    install();
    zurnBringUp(*hal);
    // Straight after bring-up the chip is still held in reset.
    EXPECT_EQ(fatalOf([this] { zurnWaitIntr(*hal, 1000); }), "! (pCntrlReg->softReset & 0x02000002)");
    releaseReset();
    // With reset released and the clocks locked, a wait that sees no interrupt returns 0 and is no
    // error.
    EXPECT_EQ(zurnWaitIntr(*hal, 1000), 0u);
    card->setPllUnlocked(true);
    EXPECT_EQ(fatalOf([this] { zurnWaitIntr(*hal, 1000); }), "reg == (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK)");
}

TEST_F(ZurnTest, RemovalDuringAWaitEndsWithTheRemovedState) {
    install();
    zurnBringUp(*hal);
    releaseReset();
    card->setRemoved(true);
    // The fatal text names only the failed call; the reason has to be asked of zurnCardState
    // afterwards.
    EXPECT_EQ(fatalOf([this] { zurnWaitIntr(*hal, 500000); }), "IOCTL_ZURN_WAITINTR");
    EXPECT_STREQ(zurnExitMessage(zurnCardState(hal.get())), "Exiting - zurn card removed");
}

TEST_F(ZurnTest, StandbyEndsWithTheStandbyState) {
    install();
    zurnBringUp(*hal);
    // Reset is not released here, yet the error is the failed wait and not the reset check, so
    // standby is noticed first.
    card->setStandby(true);
    EXPECT_EQ(fatalOf([this] { zurnWaitIntr(*hal, 1000); }), "IOCTL_ZURN_WAITINTR");
    EXPECT_STREQ(zurnExitMessage(zurnCardState(hal.get())), "Exiting - System entered hibernation/standby mode");
}

TEST_F(ZurnTest, SignatureLostMeansRemoved) {
    install();
    zurnBringUp(*hal);
    card->setEsd(true);  // reads all ones, as a card that lost power
    EXPECT_EQ(zurnCardState(hal.get()), ZURN_STATE_REMOVED);
}

TEST_F(ZurnTest, HostModeTogglesTheLedBits) {
    install();
    zurnBringUp(*hal);
    // The two LED bits take all four codes; wrap_LedTick uses 0 for dark and 1 or 3 as the colour.
    for (int mode = 0; mode < 4; ++mode) {
        zurnHostMode(*hal, mode);
        EXPECT_EQ(card->ledCode(), mode);
    }
}

TEST_F(ZurnTest, ClockCheck) {
    install();
    zurnBringUp(*hal);
    EXPECT_EQ(zurnCheckClock(*hal), 4);
    EXPECT_TRUE(logged("Error: Reset"));
    releaseReset();
    EXPECT_EQ(zurnCheckClock(*hal), 0);
    // A short loss of lock: the PLL is locked again when the check runs, but the sticky bits still
    // tell of it.
    card->setPllUnlocked(true);
    card->setPllUnlocked(false);
    EXPECT_EQ(zurnCheckClock(*hal), 3);
    EXPECT_TRUE(logged("Error: sticky_plock=1"));
    EXPECT_TRUE(logged("Error: sticky_lock=1"));
    // Writing ones to the sticky bits clears them, after which the check passes again.
    zurnRegs(*hal)->write32(reg::kClock, reg::kClockStickyLock | reg::kClockStickyPlock);
    EXPECT_EQ(zurnCheckClock(*hal), 0);
}

TEST_F(ZurnTest, OlderChipClockCheckReadsTheFpgaPll) {
    CardOptions o;
    o.olderChip = true;
    o.cardVersion = 0x00030212;
    install(o);
    zurnBringUp(*hal);
    // No releaseReset is needed before this passes, whereas the newer chip reports 4 at the same
    // point.
    EXPECT_EQ(zurnCheckClock(*hal), 0);
    card->setPllUnlocked(true);
    EXPECT_EQ(zurnCheckClock(*hal), 2);
    EXPECT_TRUE(logged("Error: FPGA PLL"));
}

TEST_F(ZurnTest, RadioInterruptIsFatal) {
    // Fatal even with no card installed or opened.
    EXPECT_EQ(fatalOf([this] { zurnRimIrq(*hal); }), "RIM IRQ not expected");
}

}  // namespace
