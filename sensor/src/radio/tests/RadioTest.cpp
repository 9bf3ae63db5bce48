/*
 * Drives radio control against a simulated card, from loading the calibration record through
 * tuning, settling and sub-band search to the command handlers. The radio reports through
 * callbacks that append to file-wide vectors, which the fixture clears before each test. Time is
 * the card's clock: tune() only starts a tuning, and pass() or settle() must advance the clock and
 * serve the interrupts before it completes. The factory tests answer their test dwells at once
 * from a lambda, so a test of many steps finishes inside one cmd() call.
 */
#include "sensor/src/radio/radio2.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/card/I2cEeprom.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/tests/ChipFixture.h"
#include "sensor/src/radio/radio_cal.h"

namespace {

using chipfixture::ChipFixture;
using platform::CardOptions;

// File-wide because the callbacks installed in SetUp capture nothing and so cannot reach the
// fixture.
std::vector<std::string> answers;
std::vector<int> codes;
std::vector<uint32_t> registered;
std::vector<std::pair<int, int>> tuneDones;

// Records the I2C transfer-control writes on their way to the card.
struct SpyBus : platform::RegisterBus {
    // The real bus; it must be set before the first access, as both methods use it unchecked.
    platform::RegisterBus* inner = nullptr;
    std::vector<uint32_t> controls;
    uint32_t read32(uint32_t o) override { return inner->read32(o); }
    void write32(uint32_t o, uint32_t v) override {
        // Offsets are in bytes, so register word 898 is offset 3592. Shifting out the low five
        // bits leaves the transfer value, for example 0xD08 for eight bytes.
        if (o == 898 * 4 && (v & 0x1F) == 0)
            controls.push_back(v >> 5);  // write transfers: bytes + 0xD00
        inner->write32(o, v);
    }
};

// Adds radio control and its call manager to the chip fixture, with helpers to tune, let time
// pass, run commands and write calibration records.
class RadioTest : public ChipFixture {
protected:
    void SetUp() override {
        ChipFixture::SetUp();
        answers.clear();
        codes.clear();
        registered.clear();
        tuneDones.clear();
        radEnv_t env;
        // The lower band edge is enough to tell the radios apart: 2400000 for 2.4 GHz, 4900000 for
        // 5 GHz.
        env.regAdd = [](radDesc_t* d) { registered.push_back(d->TuneLBE); };
        env.tuneDone = [](int a, int b) { tuneDones.push_back({a, b}); };
        env.resp = [](const char* t) { answers.push_back(t); };
        env.code = [](int32_t c) { codes.push_back(c); };
        dspm = dspm_Create({}, *hal);  // the radio's set-up gives the call manager its memory test
        radio = rad_Create(env, *hal, *dspm);
    }
    // Radio control refers to both the call manager and the chip layer, so it is destroyed before
    // them.
    void TearDown() override {
        radio.reset();
        dspm_Destroy();
        ChipFixture::TearDown();
    }
    // The chip layer sleeps on the card's clock.
    halIf_t chipInterface() override {
        halIf_t ifs = ChipFixture::chipInterface();
        // One millisecond is 40000 clock ticks, the same 40 per microsecond that pass() uses.
        // Sleeping advances the simulated clock, so delays in the chip layer cost no real time.
        ifs.env.sleepMs = [this](uint32_t ms) { card->advance(40000ull * ms); };
        return ifs;
    }
    // Not owned through this pointer: dspm_Destroy in TearDown releases it.
    dspmCtx_t* dspm = nullptr;
    std::unique_ptr<radCtx_t> radio;
    // Fresh radio control with the same interface and factory options.
    void freshRadio() {
        // Only the interface and the factory options carry over. Everything else starts anew,
        // including the result that radInit stores.
        const radEnv_t env = radio->radEnv;
        const bool factory = radio->rad.factory;
        const int init = radio->rad.factoryInit;
        radio = rad_Create(env, *hal, *dspm);
        radSetFactory(*radio, factory, init);
    }
    // Starts a card with the given options and then renews the radio, so that nothing loaded from
    // the previous card is kept.
    void restart(CardOptions o) {
        start(o);
        freshRadio();
    }
    // Runs a command line through the radio's command table as the interpreter would.
    void cmd(std::string line) {
        answers.clear();
        codes.clear();
        // The parser works on a writable, zero-terminated copy. The arguments point into it, so it
        // has to live until the handler returns.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back(0);
        char* argv[DE_CMD_MAX_ARGS + 1];
        int argc = deCmdParseArgs(buf.data(), static_cast<uint32_t>(buf.size()), argv);
        ASSERT_GT(argc, 0);
        // Only the first radCmdCount entries are searched, so a factory command used outside
        // factory mode ends in the failure below.
        for (int i = 0; i < radCmdCount(*radio); ++i)
            if (std::strcmp(radCmdTable[i].name, argv[0]) == 0) {
                radCmdTable[i].handler(RADCTRL_COMP_ID, radio.get(), argc, argv);
                return;
            }
        FAIL() << "no command " << argv[0];
    }
    // Starts a tuning under the chip lock and drops the immediate result. Tests look at the card,
    // or at tuneDones once enough time has passed.
    void tune(uint32_t f, uint32_t flags = 2) {
        radTuneResult_t r{};
        int sr = wrap_Lock(*hal, "test");
        radTuneSynthesizer(*radio, f, flags, &r);
        wrap_Unlock(*hal, sr);
    }
    // Lets `us` microseconds pass and serves the chip timers that fell due.
    void pass(uint32_t us) {
        card->advance(40ull * us);
        serviceInterrupt();
    }
    // Advances in steps of 50 microseconds: at most 1 ms while no interrupt is pending, then 1 ms
    // more. The second stretch gives timers armed by an earlier step time to fall due as well.
    void settle() {
        for (int k = 0; k < 20 && card->read32(platform::cardreg::kIrqCause) == 0; ++k)
            pass(50);
        for (int k = 0; k < 20; ++k)
            pass(50);
    }
    // Writes a calibration record (checked area of `units` x 16 bytes) with a correct check.
    void writeRecord(uint8_t version, uint8_t units, bool goodFcs = true) {
        // 14 units of 16 bytes make 224 bytes, which from offset 288 reach exactly to the end of
        // the 512-byte EEPROM. Index 0 here is byte 288 there; 12 is Radio_Type and 15 is PcbType.
        uint8_t r[14 * 16] = {};
        r[0] = version;
        r[1] = units;
        const uint8_t ser[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(r + 2, ser, 6);
        r[12] = 3;
        r[15] = 8;
        // The check takes the last two bytes of the checked area: 5 units give n = 78, with the
        // check in bytes 78 and 79. Unit counts outside 1 to 14 fall back to 14, since 0 would
        // wrap around and 15 would run past the buffer.
        uint32_t n = units >= 1 && units <= 14 ? units * 16u - 2 : 14;
        // The FCS is stored complemented and low byte first, as RFC 1662 has it.
        uint16_t fcs = static_cast<uint16_t>(~platform::I2cEeprom::fcs16(r, n));
        if (!goodFcs)
            fcs ^= 1;
        r[n] = static_cast<uint8_t>(fcs);
        r[n + 1] = static_cast<uint8_t>(fcs >> 8);
        ASSERT_EQ(eepromWrite(*hal, RAD_CAL_OFFSET, r, sizeof r), 0);
    }
};

// Initialising registers the 2.4 GHz radio before the 5 GHz one and leaves the synthesizer at
// 2400000 kHz. A repeated call registers nothing more.
TEST_F(RadioTest, ValidEepromRegistersBothRadios) {
    ASSERT_EQ(radInit(*radio), 0);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered[0], 2400000u);
    EXPECT_EQ(registered[1], 4900000u);
    EXPECT_EQ(radio->radDesc[1].TuneRBE, 5900000u);
    EXPECT_EQ(0, std::memcmp(radio->radDesc[0].SerNr, platform::I2cEeprom::kSerial, 6)) << "the card's serial";
    EXPECT_EQ(radio->radDesc[0].Date, 20260101u);
    EXPECT_TRUE(radio->radDesc[0].Dual);
    EXPECT_EQ(radio->radDesc[0].AntMask, 10);
    EXPECT_EQ(dspm->dspm_MemTestSize, 0x02000000u);
    EXPECT_EQ(radio->rad.cf, 2400000u);
    EXPECT_EQ(count("AGC RAM Loaded!"), 1);
    EXPECT_EQ(radInit(*radio), 0);  // the stored result
    EXPECT_EQ(registered.size(), 2u);
}

// Each record breaks one rule: a wrong check, a length below or above the range, or a wrong
// version under a correct check. All must give -1 and register no radio.
TEST_F(RadioTest, InvalidRecordsLeaveNoRadio) {
    struct Case {
        uint8_t version, units;
        bool good;
        const char* logged;
    } cases[] = {
        {6, 5, false, "radCtrlLoadEeprom: WARNING: invalid eeprom! No cal data loaded."},
        {6, 0, true, "verifyCrcEeprom: invalid CRC(0x0)\n"},    // length byte 0: no check computed
        {6, 15, true, "verifyCrcEeprom: invalid CRC(0x0)\n"},   // above 14 likewise
        {5, 5, true, "*** WARNING: invalid version in eeprom! No cal data loaded ***"},
    };
    for (const Case& c : cases) {
        // radInit remembers its result, so each case needs new radio control. The record is
        // written after the restart because it has to land on the new card.
        restart(CardOptions{});
        registered.clear();
        log.clear();
        writeRecord(c.version, c.units, c.good);
        EXPECT_EQ(radInit(*radio), -1) << int(c.version) << "/" << int(c.units);
        EXPECT_TRUE(registered.empty());
        EXPECT_EQ(count(c.logged), 1) << c.logged;
    }
}

// Here a missing calibration is no error: both radios register with built-in values. The reference
// level is 80 dB in 1/128 dB steps, 10240.
TEST_F(RadioTest, OlderChipWithoutCalibrationUsesBuiltInValues) {
    CardOptions o;
    o.olderChip = true;
    o.cardVersion = 0x00030212;
    o.calibrated = false;
    restart(o);
    ASSERT_EQ(radInit(*radio), 0);
    EXPECT_EQ(registered.size(), 2u);
    EXPECT_EQ(radio->radDesc[0].RefLvl, 80 * 128);
    EXPECT_EQ(radio->radDesc[0].AntMask, 8);
    EXPECT_EQ(dspm->dspm_MemTestSize, 0x04000000u);
}

// A drop of 57 MHz is made in two steps. tune() itself programs 2437000, a timer then programs the
// target, and completion is reported only after a further wait.
TEST_F(RadioTest, LargeDownwardStepGoesThroughIntermediateFrequency) {
    ASSERT_EQ(radInit(*radio), 0);
    tune(2462000);
    settle();
    // Clears what the first tuning left, so the checks below see the downward step alone.
    card->radio().clearLogs();
    tuneDones.clear();
    tune(2405000);
    EXPECT_EQ(card->radio().tunedKhz(), std::vector<uint32_t>{2437000});
    pass(20);
    EXPECT_EQ(card->radio().tunedKhz(), (std::vector<uint32_t>{2437000, 2405000}));
    EXPECT_TRUE(tuneDones.empty());
    pass(200);
    ASSERT_EQ(tuneDones.size(), 1u);
    EXPECT_EQ(tuneDones[0], std::make_pair(1, 1));
    EXPECT_FALSE(radio->rad.lockFail);
}

// The sub-band is written during tune() itself, on both chains, so it can be read before any time
// has passed.
TEST_F(RadioTest, FiveGigahertzSelectsSubBand) {
    ASSERT_EQ(radInit(*radio), 0);
    tune(5210000);
    EXPECT_EQ(card->radio().subBand(0), 0x1F25);
    EXPECT_EQ(card->radio().subBand(1), 0x1F25);
    settle();
    ASSERT_EQ(tuneDones.size(), 1u);
    EXPECT_EQ(card->radio().tunedKhz().back(), 5210000u);
}

// When a chain fails to lock, its sub-band is moved by one entry and, once it locks, its own table
// is corrected. The three waits cover the failed check, the successful check with the patch, and
// the completion report.
TEST_F(RadioTest, VcoMissStepsSubBandAndPatchesTable) {
    ASSERT_EQ(radInit(*radio), 0);
    // Chain 0 is made to miss lock in sub-band 0x1B65 and to ask for a higher one, which is entry
    // 6, 0x1D65, after entry 5.
    card->radio().addVcoMiss(0, 0x1B65, true);
    tune(5650000);
    EXPECT_EQ(card->radio().subBand(0), 0x1B65);
    pass(50);  // check: A unlocked, searched upwards
    EXPECT_EQ(card->radio().subBand(0), 0x1D65);
    EXPECT_EQ(card->radio().subBand(1), 0x1B65);
    EXPECT_TRUE(tuneDones.empty());
    pass(50);   // locked now: the table is patched
    pass(150);
    ASSERT_EQ(tuneDones.size(), 1u);
    EXPECT_EQ(tuneDones[0], std::make_pair(1, 1));
    EXPECT_EQ(radSubBandIndex(*radio, 0, 5650000), 6);
    EXPECT_EQ(radSubBandIndex(*radio, 1, 5650000), 5);  // chain B kept its table
    EXPECT_EQ(count("CF=5650000 Rad1 Fix=5650000[6]"), 1);
    tune(5660000);  // the next tuning nearby goes straight to the corrected sub-band
    EXPECT_EQ(card->radio().subBand(0), 0x1D65);
}

// With no entry above the last one the sub-band stays as it is. The tuning is still reported as
// done, with 0 in the first value, so that the scheduler hears of the failure.
TEST_F(RadioTest, VcoMissAtEndOfRangeGivesUp) {
    ASSERT_EQ(radInit(*radio), 0);
    card->radio().addVcoMiss(0, 0x1F65, true);  // wants upwards from the last entry
    tune(5850000);
    pass(50);
    EXPECT_EQ(card->radio().subBand(0), 0x1F65);
    pass(150);
    ASSERT_EQ(tuneDones.size(), 1u);
    EXPECT_EQ(tuneDones[0].first, 0);
    EXPECT_TRUE(radio->rad.lockFail);
}

// Checks the simulated card itself: its busy bits clear by being read, so code that polls them
// comes to an end.
TEST_F(RadioTest, CardBusyBitsClearAfterWrites) {
    ASSERT_EQ(radInit(*radio), 0);  // the radio is enabled from here on
    // Byte offsets of radio words 41, 10 and 11, counted from radio word 0 at 0x200.
    const uint32_t gain = 0x200 + 41 * 4, spiStatus = 0x200 + 10 * 4, spiData = 0x200 + 11 * 4;
    card->write32(gain, 0x400);
    EXPECT_EQ(card->read32(gain) & 0x180, 0x180u);
    // This read matters although its value is dropped: the first read still sees the bits set, and
    // the one after this sees them clear.
    card->read32(gain);
    EXPECT_EQ(card->read32(gain) & 0x180, 0u);
    card->write32(spiData, 0x45000000);
    EXPECT_NE(card->read32(spiStatus) & 0x20000000, 0u);
    card->read32(spiStatus);
    EXPECT_EQ(card->read32(spiStatus) & 0x20000000, 0u);
}

TEST_F(RadioTest, CommandEdgeCases) {
    ASSERT_EQ(radInit(*radio), 0);
    cmd("radGet 1");
    EXPECT_EQ(answers, std::vector<std::string>{"Invalid parameter"});
    // Five words are asked for but the register window ends at word 0xFFF, so only two lines come
    // back.
    cmd("regRead 0xFFE 5");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].substr(0, 4), "FFE:");
    EXPECT_EQ(answers[1].substr(0, 4), "FFF:");
    cmd("radSet 0 7000000");
    EXPECT_EQ(answers, std::vector<std::string>{"Error: freq out of range"});
    EXPECT_EQ(codes, std::vector<int>{-1});
    cmd("radSet 1 5 6");
    EXPECT_EQ(answers, std::vector<std::string>{"Usage: radSet <param> <value1> [value2]"});
    cmd("radGet 0");
    EXPECT_EQ(answers, std::vector<std::string>{"0x249f00: 2400000"});
    cmd("radSet 0 2450000");  // manual tuning is not reported to the scheduler
    settle();
    EXPECT_TRUE(tuneDones.empty());
    EXPECT_FALSE(radio->rad.manualTune);
    // The arguments are word address, mask and expected value. Word 0x80 is byte offset 0x200.
    cmd("regVerify 0x80 0x1 0x1");  // radio word 0: chain A enabled
    EXPECT_EQ(codes, std::vector<int>{1});
    cmd("regVerify 0x80 0x1 0x0");
    EXPECT_EQ(answers, std::vector<std::string>{"ERROR: 0x80:0x1 & 0x1 != 0x0"});
}

// Turns factory mode on before radInit, so each test starts with loaded calibration and all 17
// commands.
class FactoryTest : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        radSetFactory(*radio, true, 1);
        ASSERT_EQ(radInit(*radio), 0);
        ASSERT_EQ(radCmdCount(*radio), 17);
    }
};

// A write must not cross a page boundary. From address 8, eight bytes fill up to address 16 and
// the remaining nine follow in a second transfer, giving 0xD08 and 0xD09.
TEST_F(FactoryTest, EepromWriteGoesOutInPages) {
    SpyBus spy;
    spy.inner = hal->regs;
    hal->regs = &spy;
    // The numbers are hex: 0x11 is the 17 bytes appended below, and "10" is stored as 0x10 and
    // read back as "10".
    std::string line = "eepromWrite 8 11";
    for (int k = 0; k < 17; ++k)
        line += " " + std::to_string(10 + k);
    cmd(line);
    // The real bus goes back before spy leaves scope; otherwise the chip layer would keep a
    // dangling pointer.
    hal->regs = spy.inner;
    EXPECT_EQ(codes, std::vector<int>{1});
    EXPECT_EQ(spy.controls, (std::vector<uint32_t>{0xD08, 0xD09}));
    cmd("eepromRead 8 3");
    EXPECT_EQ(answers, (std::vector<std::string>{"10 ", "11 ", "12 "}));
    cmd("eepromWrite 8 3 1 2");
    EXPECT_EQ(answers, std::vector<std::string>{"Error: len=0x3, but 0x2 data bytes specified"});
}

// The EEPROM holds the calibration record, so its memory test has to leave all 512 bytes as they
// were.
TEST_F(FactoryTest, EepromMemtestKeepsContents) {
    uint8_t before[RAD_EEPROM_SIZE], after[RAD_EEPROM_SIZE];
    ASSERT_EQ(eepromRead(*hal, 0, RAD_EEPROM_SIZE, before), 0);
    cmd("memtest 1");
    EXPECT_EQ(answers, std::vector<std::string>{"EEPROM Test Passed."});
    ASSERT_EQ(eepromRead(*hal, 0, RAD_EEPROM_SIZE, after), 0);
    EXPECT_EQ(std::memcmp(before, after, RAD_EEPROM_SIZE), 0);
    cmd("memtest 3");
    EXPECT_EQ(answers, std::vector<std::string>{"Error memType=3 is invalid"});
    cmd("accltest");
    EXPECT_EQ(answers, std::vector<std::string>{"Not implemented"});
}

TEST_F(FactoryTest, MeasuringCommandsRefuseWhenSuspectOrUncovered) {
    // A raw register write marks the radio as suspect, and gaincal then answers -1. The flag is
    // cleared by hand below to reach the later checks.
    cmd("regWrite 0x80 1");
    cmd("gaincal 0 0 0");
    EXPECT_EQ(codes, std::vector<int>{-1});
    radio->rad.suspect = false;
    cmd("gaincal 9 0 0");
    EXPECT_EQ(answers, std::vector<std::string>{"Error: invalid testNum"});
    cmd("maxgaincal 0");  // no test dwell available
    EXPECT_EQ(answers, std::vector<std::string>{"maxgaincal: smcCB config error"});
}

// The search must end on the highest gain index whose measured level is not above -20 dB, for both
// bands in turn.
TEST_F(FactoryTest, MaxGainSearchUsesTestDwells) {
    static std::vector<std::pair<uint32_t, int>> dwells;
    dwells.clear();
    radio->radEnv.testDwell = [](uint32_t f, int, int g, void (*done)(void*, const int32_t*), void* self) {
        dwells.push_back({f, g});
        // Levels are in 1/128 dB, so -20 dB is -2560: -3000 lies below it and -1000 above.
        const int32_t v[3] = {g <= 80 ? -3000 : -1000, 0, 0};  // above -20 dB from index 81 on
        // The callback runs before the dwell request returns, so the next step of the test starts
        // from within it.
        done(self, v);
        return true;
    };
    cmd("maxgaincal 0");
    EXPECT_EQ(codes, std::vector<int>{1});
    ASSERT_EQ(answers.size(), 1u);
    // Both bands find index 80, printed less RAD_GAIN_OFFSET: 80 - 7168 = -7088.
    EXPECT_EQ(answers[0], std::to_string(80 - RAD_GAIN_OFFSET) + " " + std::to_string(80 - RAD_GAIN_OFFSET));
    EXPECT_EQ(dwells.front(), std::make_pair(2450000u, 80));
    EXPECT_EQ(dwells.back().first, 5440000u);
}

TEST_F(FactoryTest, SpurAndRadioTestsMeasureWithTestDwells) {
    static std::vector<std::pair<uint32_t, int>> dwells;
    dwells.clear();
    radio->radEnv.testDwell = [](uint32_t f, int, int g, void (*done)(void*, const int32_t*), void* self) {
        dwells.push_back({f, g});
        // The level is -10 dB, except at gain index 74 where it doubles to -20 dB. That lets the
        // second radiotest dwell be told from the first.
        const int32_t v[3] = {-1280 * (g == 74 ? 2 : 1), -640, 77};
        done(self, v);
        return true;
    };
    // Static, because the radio is handed a pointer to the list and may use it after the callback
    // has returned.
    static const int32_t spurs[2][2] = {{2401000, -1280}, {5440000, -2560}};
    radio->radEnv.spurs = [](const int32_t (**list)[2]) {
        *list = spurs;
        return 2;
    };
    cmd("spurTest 0");
    EXPECT_EQ(codes, std::vector<int>{1});
    // Dwells are tuned 2 MHz beside the spur. Ref is the level less the spur's reference: -1280 +
    // 1280 gives 0.00 and -1280 + 2560 gives 10.00.
    EXPECT_EQ(answers, (std::vector<std::string>{"CF=2403000 Lvl=-10.00 Ref=0.00", "CF=5438000 Lvl=-10.00 Ref=10.00"}));
    dwells.clear();
    cmd("radiotest 1 0");
    EXPECT_EQ(dwells, (std::vector<std::pair<uint32_t, int>>{{5440000, 67}, {5440000, 74}}));
    EXPECT_EQ(answers, std::vector<std::string>{"1920 77 -1280 -2560 0"});
    dwells.clear();
    cmd("nfcal 16");
    EXPECT_EQ(codes, std::vector<int>{1});
    EXPECT_EQ(dwells.front(), std::make_pair(2400000u, 19));
    // The fourth dwell is the first at the next frequency: the sweep takes three gain indexes at
    // 2400000 and then moves on by 10 MHz.
    EXPECT_EQ(dwells[3], std::make_pair(2410000u, 19));
    EXPECT_EQ(std::count(dwells.begin(), dwells.end(), std::make_pair(5440000u, 95)), 1);
    // The sweep skips the gap between the bands, so nothing is measured at 2510000.
    EXPECT_EQ(std::count_if(dwells.begin(), dwells.end(), [](auto& d) { return d.first == 2510000u; }), 0);
    EXPECT_EQ(dwells.back(), std::make_pair(5900000u, 83));
    cmd("gaincal 1 0 256");  // 2 dB cable loss + -10 dB measured + 60 dB in: 52 dB gain error
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "AvePwr=-10.00 gainErr=52.00 gainCodeA=0 lnaA=0 gainCodeB=0 lnaB=0");
    EXPECT_EQ(answers[2], "MON: 1:0/256 cf=2437000 input=-60");
}

}  // namespace
