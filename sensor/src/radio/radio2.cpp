/*
 * Drives the radio block behind the HAL registers: brings up the clock and synthesizer, tunes it
 * to a frequency in kHz, and serves text commands for tests and calibration. compRadCtrlInit runs
 * radInit once and then registers the command table; compRadCtrlMsgRcv passes command messages to
 * the cmd handlers. A tune begins in radTuneSynthesizer, which writes the divider, fills in the
 * gain results and returns while the synthesizer is still settling. The timer callback
 * radTribandTimeoutHandler finishes the job through rad.tribandState and reports the lock result.
 * The state lives in radCtx_t, above all in rad, so hardwareSetup must have run before a tune.
 */
#include "sensor/src/radio/radio2.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/radio/radio_cal.h"


#define RAD_ASSERT(hal, cond) HAL_CHECK(hal, "radio2", cond)

namespace {

constexpr uint32_t kRadioWord0 = 512 / 4;
// Word offsets inside the radio block, relative to kRadioWord0, not absolute register numbers.
constexpr uint32_t W_CHAIN_A = 0, W_CHAIN_B = 1, W_SELECT = 9, W_SPI_STATUS = 10, W_SPI_DATA = 11, W_STATUS = 16,
                   W_CONTROL = 18, W_GAIN = 41, W_CAL_A = 44, W_CAL_B = 45;
constexpr uint32_t SPI_BUSY = 0x20000000;
// Lock bits in W_STATUS for chains A and B. During a sub-band search the same two bits are read a
// second time as a direction, see the timer handler.
constexpr uint32_t LOCK_A = 0x20000000, LOCK_B = 0x40000000;
constexpr uint32_t GAIN_BUSY = 0x180;
constexpr uint32_t SEL_NORMAL = 0x10110, SEL_SUB_A = 0x70110, SEL_SUB_B = 0x70111;
// Clock control (control word 11) and its PLL word (13).
constexpr uint32_t CTRL_CLK = 11 * 4, CTRL_PLL = 13 * 4, CTRL_SOFTRESET = 4 * 4;
constexpr uint32_t CTRL_CLK_PLL_PLOCK = 0x00200000, CTRL_CLK_CLKS_LOCK = 0x03C00000;

// Device selects the SPI test command reaches: tri-band radios use the entries from the second,
// cellular-band radios those from the fourth.
constexpr uint32_t kSpiDevices[] = {SEL_NORMAL, SEL_NORMAL, SEL_SUB_A, SEL_SUB_B, 0x30110, 0x30111};

// Sent in this order by hardwareSetup and by the initboard command. The first word, 0x45000000, is
// also the one the timer handler sends to leave a sub-band search.
const uint32_t kSynthInit[] = {0x45000000, 0x03284000, 0x401C8000, 0xC288C000, 0x77750000, 0x64914000, 0x70018000,
                               0x00A9C000, 0x00960000, 0x00964000, 0x0F028000, 0x01FEC000, 0x00030000, 0x00B1C000};

// Lower edges in kHz, index for index with kSubValue. They must ascend because radSubBandIndex
// does a binary search, and they form two groups of four that the search in the timer handler does
// not cross.
const uint32_t kSubLower[8] = {4900000, 5000800, 5100800, 5200800, 5400800, 5610800, 5700800, 5800800};
const uint16_t kSubValue[8] = {0x1925, 0x1B25, 0x1D25, 0x1F25, 0x1965, 0x1B65, 0x1D65, 0x1F65};


// Takes a word offset in the radio block and turns it into a byte address: W_STATUS, 16, becomes
// (128 + 16) * 4 = 576.
uint32_t radioRead(const halCtx_t& hal, uint32_t w) { return halRegRead(hal, (kRadioWord0 + w) * 4); }
void radioWrite(const halCtx_t& hal, uint32_t w, uint32_t v) { halRegWrite(hal, (kRadioWord0 + w) * 4, v); }

// Polls until the SPI unit is idle. The limit is a count of 10000 reads, not a time, so a stuck
// busy bit ends in a failed check instead of an endless loop.
void waitSpi(const halCtx_t& hal) {
    int TMO = 10000;
    while (radioRead(hal, W_SPI_STATUS) & SPI_BUSY)
        RAD_ASSERT(hal, --TMO != 0);
}

// Waits before the write, not after it, so the word may still be going out on return. A caller
// that needs it finished must call waitSpi itself.
void sendSpi(const halCtx_t& hal, uint32_t v) {
    waitSpi(hal);
    radioWrite(hal, W_SPI_DATA, v);
}

void waitGain(const halCtx_t& hal) {
    int TMO = 10000;
    while (radioRead(hal, W_GAIN) & GAIN_BUSY)
        RAD_ASSERT(hal, --TMO != 0);
}

// Programs the divider as a 16.16 fixed-point ratio of cf to the band's step, split over two SPI
// words. For cf 2400000 in band 0 the ratio is 160, or 0xA00000, which gives the words 0x0280C000
// and 0x00010000.
void setDivider(const halCtx_t& hal, uint32_t cf, int band) {
    const uint64_t step = band ? 25000 : 15000;
    // Adding half a step rounds to nearest. The product needs 64 bits, since 2400000 * 65536 is
    // far beyond 32.
    const uint32_t ratio = static_cast<uint32_t>((uint64_t(cf) * 65536 + step / 2) / step);
    halLog(hal, "Radio", 3, "setting div ratio=%d, cf=%d, band=%x", ratio, cf, band);
    // The integer part goes in the middle of this word. The shift by 28 and the multiplication by
    // 4 together leave the ratio's two lowest bits in bits 30 and 31 and drop the rest of that
    // nibble.
    sendSpi(hal, ((ratio & 0x0FFF0000) | 0x3000 | (ratio << 28)) * 4);
    // Carries fraction bits 2 to 15. The lowest two are forced to 01 here because their real
    // values travelled in the first word.
    sendSpi(hal, ((ratio & ~2u) | 1) << 16);
}

// Sends the chain's current sub-band value with that chain selected, then selects the normal
// device again so later divider words go there. Value 0x1925 becomes the word 0x64954000.
void sendSubBand(radCtx_t& radio, int chain) {
    radState_t& rad = radio.rad;
    const uint16_t v = rad.subValue[chain][rad.subIdx[chain]];
    radioWrite(*radio.hal, W_SELECT, chain ? SEL_SUB_B : SEL_SUB_A);
    sendSpi(*radio.hal, uint32_t(v) << 18 | 0x14000);
    radioWrite(*radio.hal, W_SELECT, SEL_NORMAL);
}

void startTimer(radCtx_t& radio, uint32_t us) {
    hals0tmr_start(*radio.hal, &radio.radTimer.tmr, static_cast<int32_t>(hals0tmr_UsToTicks(*radio.hal, us)));
}

// Learns from a successful search: moves the sub-band edges so that the next tune to this
// frequency starts at the index that locked. subChange holds the signed number of steps taken, so
// idx - ch is where the search began.
void fixSubBands(radCtx_t& radio) {
    radState_t& rad = radio.rad;
    for (int c = 0; c < (rad.dual ? 2 : 1); ++c) {
        const int ch = rad.subChange[c];
        if (!ch)
            continue;
        const int idx = rad.subIdx[c], from = idx - ch;
        if (ch > 0) {
            // After a step up, the edges passed are lowered to cf. With cf 5150000 moved from
            // index 2 to 3, edge 3 drops from 5200800 to 5150000 and the lookup then yields 3.
            for (int k = from + 1; k <= idx; ++k)
                rad.subLower[c][k] = std::min(rad.subLower[c][k], rad.cf);
        } else {
            // After a step down, the edges passed are raised just above cf. With cf 5150000 moved
            // from index 2 to 1, edge 2 rises from 5100800 to 5150001. The table stays in
            // ascending order either way.
            for (int k = idx + 1; k <= from; ++k)
                rad.subLower[c][k] = std::max(rad.subLower[c][k], rad.cf + 1);
        }
        halLog(*radio.hal, "Radio", 2, c ? "CF=%d Rad2 Fix=%d[%d]" : "CF=%d Rad1 Fix=%d[%d]", rad.cf, rad.subLower[c][idx], idx);
        rad.subChange[c] = 0;
    }
}

// Advances a tune by one step per timer expiry. State 0 leaves the intermediate frequency, state 2
// searches for a 5 GHz sub-band that locks, and state 1 is the last step, which sets the gain and
// reports. The cast to radTimer_t holds only while tmr is at offset 0 in that struct.
void radTribandTimeoutHandler(hals0tmr_t* tmr) {
    radCtx_t& radio = *reinterpret_cast<radTimer_t*>(tmr)->owner;
    const radEnv_t& radEnv = radio.radEnv;
    radState_t& rad = radio.rad;
    // A callback for a cancelled timer must leave before it touches the synthesizer or the state
    // of a newer tune.
    if (tmr->State == hals0tmr_state_cancel)
        return;
    halLog(*radio.hal, "Radio", 4, "radTribandTimeoutHandler: state=%d", rad.tribandState);
    switch (rad.tribandState) {
    case 0:
        setDivider(*radio.hal, rad.target, 0);
        rad.tribandState = 1;
        startTimer(radio, 200);
        return;
    case 1: {
        // A negative gain index writes 0. Otherwise the index is combined with 0x580, so index
        // 0x12 is written as 0x592.
        radioWrite(*radio.hal, W_GAIN, radio.hal->wrap.gainIndex < 0 ? 0 : uint32_t(radio.hal->wrap.gainIndex) | 0x180 | 0x400);
        const uint32_t st = radioRead(*radio.hal, W_STATUS);
        const int lockA = (st & LOCK_A) != 0;
        // With a single chain, B counts as locked, so its status bit cannot fail the tune.
        const int lockB = rad.dual ? (st & LOCK_B) != 0 : 1;
        if (!lockA || !lockB)
            rad.lockFail = true;
        // A tune started by radSet is not reported through tuneDone. The flag is cleared here so
        // that the next tune reports normally.
        if (rad.manualTune)
            rad.manualTune = false;
        else if (radEnv.tuneDone)
            radEnv.tuneDone(lockA, lockB);
        return;
    }
    case 2: {
        const uint32_t st = radioRead(*radio.hal, W_STATUS);
        const bool lockA = (st & LOCK_A) != 0;
        const bool lockB = rad.dual ? (st & LOCK_B) != 0 : true;
        if (lockA && lockB) {
            halLog(*radio.hal, "Radio", 3, "radTribandTimeoutHandler: VCO Setting OK");
            // Ends the search before the edges are corrected, then allows another 150 us before
            // state 1 makes the final lock check.
            sendSpi(*radio.hal, 0x45000000);
            fixSubBands(radio);
            rad.tribandState = 1;
            startTimer(radio, 150);
            return;
        }
        halLog(*radio.hal, "Radio", 2, "radTribandTimeoutHandler: ldPin1=%x ldPin2=%x", lockA, lockB);
        // After this word the lock bits in W_STATUS tell which way to move. The waitSpi that
        // follows is needed because sendSpi returns before the word is out, and the read would
        // otherwise see the old meaning.
        sendSpi(*radio.hal, 0x45100000);
        waitSpi(*radio.hal);
        const uint32_t dir = radioRead(*radio.hal, W_STATUS);
        bool moved = false;
        for (int c = 0; c < (rad.dual ? 2 : 1); ++c) {
            // A chain that has locked keeps its sub-band while the other one goes on searching.
            if (c == 0 ? lockA : lockB)
                continue;
            const bool up = (dir & (c ? LOCK_B : LOCK_A)) != 0;
            int& idx = rad.subIdx[c];
            int* pSubBandChange = &rad.subChange[c];
            // Indices 0 to 3 and 4 to 7 are separate ranges, so index 3 cannot step up to 4, nor 4
            // down to 3.
            if (up ? (idx & 3) == 3 : (idx & 3) == 0)
                continue;  // already at the end of its range
            if (up) {
                // A search may move in one direction only. This keeps it from swinging between two
                // neighbours and lets fixSubBands work out the starting index from the signed
                // count.
                HAL_CHECK(*radio.hal, "radio2", *pSubBandChange >= 0);
                ++idx;
                ++*pSubBandChange;
            } else {
                HAL_CHECK(*radio.hal, "radio2", *pSubBandChange <= 0);
                --idx;
                --*pSubBandChange;
            }
            sendSubBand(radio, c);
            halLog(*radio.hal, "Radio", 2, "radTribandTimeoutHandler: rad%d reg5Val=0x%x reg5Idx=%d change=%d", c + 1,
                   rad.subValue[c][idx], idx, *pSubBandChange);
            moved = true;
        }
        // No unlocked chain could move, so the search gives up and state 1 reports the missing
        // lock. fixSubBands is skipped, which leaves the edges as they were.
        if (!moved) {
            sendSpi(*radio.hal, 0x45000000);
            rad.tribandState = 1;
            startTimer(radio, 150);
        } else {
            // Goes back to the search setting and checks the lock again after 50 us. The state
            // stays 2.
            sendSpi(*radio.hal, 0x45140000);
            startTimer(radio, 50);
        }
        return;
    }
    // Logs and starts no timer, so the sequence stops here.
    default:
        halLog(*radio.hal, "Radio", 0, "radTribandTimeoutHandler: invalid state(%d)", rad.tribandState);
    }
}

// Starts a tune and returns at once; a result in res means the gain was computed, not that the
// synthesizer locked. Frequencies outside 2400000 to 2500000 and 4900000 to 5900000 fail the
// check. wantB matters only on dual boards.
int radTribandTuneSynth(radCtx_t& radio, uint32_t cf, bool wantB, radTuneResult_t* res) {
    radCalState_t& radCal = radio.radCal;
    radState_t& rad = radio.rad;
    const int band = cf < 4000000 ? 0 : 1;
    if (band == 0)
        RAD_ASSERT(*radio.hal, cf >= 2400000 && cf <= 2500000);
    else
        RAD_ASSERT(*radio.hal, cf >= 4900000 && cf <= 5900000);
    radioWrite(*radio.hal, W_GAIN, 0xA00);
    waitGain(*radio.hal);
    // The band word is sent only when the band changes, so rad.band must match what the
    // synthesizer last received.
    if (band != rad.band) {
        sendSpi(*radio.hal, (0x1924u + band) << 18 | 0x14000);
        halLog(*radio.hal, "Radio", 3, "setting band=%d reg5Val=0x%x", band, 0x1924 + band);
        rad.band = band;
    }
    uint32_t settle;
    if (band == 1) {
        for (int c = 0; c < (rad.dual ? 2 : 1); ++c) {
            rad.subIdx[c] = radSubBandIndex(radio, c, cf);
            // Steps left from an abandoned search would make fixSubBands move the wrong edges, so
            // each tune starts from zero.
            rad.subChange[c] = 0;
            const uint16_t v = rad.subValue[c][rad.subIdx[c]];
            radioWrite(*radio.hal, W_SELECT, c ? SEL_SUB_B : SEL_SUB_A);
            sendSpi(*radio.hal, uint32_t(v) << 18 | 0x14000);
            halLog(*radio.hal, "Radio", 3, c ? "radTribandTuneSynth: radio B reg5Val=0x%x" : "radTribandTuneSynth: radio A reg5Val=0x%x",
                   v);
        }
        // Must come before setDivider, or the divider words would go to the last selected chain.
        radioWrite(*radio.hal, W_SELECT, SEL_NORMAL);
        setDivider(*radio.hal, cf, 1);
        sendSpi(*radio.hal, 0x45140000);
        rad.tribandState = 2;
        rad.cf = cf;
        // A tune from 2480000 to 2402000 sets 2437000 first, waits 20 us, and lets state 0 set
        // 2402000. Coming from 5 GHz also counts as a large step, and so does the first tune after
        // setup, when rad.cf is 2400000.
        settle = 50;
    } else if (cf < 2410000 && (rad.cf > 2437000 || rad.cf == 2400000)) {
        // Large downward steps go through an intermediate frequency so the loop stays locked.
        setDivider(*radio.hal, 2437000, 0);
        rad.target = cf;
        rad.cf = cf;
        rad.tribandState = 0;
        settle = 20;
    } else {
        setDivider(*radio.hal, cf, 0);
        rad.cf = cf;
        rad.tribandState = 1;
        settle = 200;
    }
    // Started after the divider and tribandState are set, since the callback depends on both. A
    // direct 2.4 GHz tune takes 200 us, and so does a 5 GHz tune that locks at once, as 50 + 150.
    startTimer(radio, settle);
    res->cfKhz = cf;
    res->gainErr1 = radTuningGain(radio, cf, 0, rad.gainOverride);
    // Copied before the second radTuningGain call, so that the smaller limit of the two chains is
    // what the caller gets.
    int maxGain = radCal.maxGain;
    res->gainErr2 = 0;
    if (rad.dual && wantB) {
        res->gainErr2 = radTuningGain(radio, cf, 1, rad.gainOverride);
        maxGain = std::min(maxGain, radCal.maxGain);
    }
    res->maxGain = maxGain;
    return 0;
}

// Puts the chip into a known state: clocks, reset, radio registers, synthesizer words, then the
// software state that mirrors them. rad.pcbType and rad.skipSynth must be set first. Each call
// discards the sub-band edges learned so far.
void hardwareSetup(radCtx_t& radio) {
    radState_t& rad = radio.rad;
    rad.dual = rad.pcbType == 8 || rad.pcbType == 9 || rad.pcbType == 12 || rad.pcbType == 13;
    halRegWrite(*radio.hal, 1 * 4, 7);
    // Older chips need only the delay; the others have their PLL started and checked here.
    if (rad.older) {
        halSleepMs(*radio.hal, 20);
    } else {
        halSleepMs(*radio.hal, 10);
        halRegWrite(*radio.hal, CTRL_PLL, 0x80066741);
        halRegWrite(*radio.hal, CTRL_CLK, 32);
        halSleepMs(*radio.hal, 10);
        halRegWrite(*radio.hal, CTRL_PLL, halRegRead(*radio.hal, CTRL_PLL) & ~0x80000000u);
        halSleepMs(*radio.hal, 10);
        // The two masks share no bits, so the sum 0x03E00000 equals their OR, and all five bits
        // must be set. The same check is repeated after the clock control word is changed.
        uint32_t reg = halRegRead(*radio.hal, CTRL_CLK) & (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK);
        RAD_ASSERT(*radio.hal, reg == (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK));
        halRegWrite(*radio.hal, CTRL_CLK, halRegRead(*radio.hal, CTRL_CLK) | 0x0C000000);
        halSleepMs(*radio.hal, 10);
        reg = halRegRead(*radio.hal, CTRL_CLK) & (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK);
        RAD_ASSERT(*radio.hal, reg == (CTRL_CLK_PLL_PLOCK + CTRL_CLK_CLKS_LOCK));
    }
    halRegWrite(*radio.hal, CTRL_SOFTRESET, 0);
    halRegWrite(*radio.hal, CTRL_SOFTRESET, 32);
    halRegWrite(*radio.hal, (896 + 10) * 4, 200);
    halRegWrite(*radio.hal, (896 + 11) * 4, 23);
    radioWrite(*radio.hal, 20, 0x60000004);
    radioWrite(*radio.hal, 21, 0xFFFFFFFF);
    (void)radioRead(*radio.hal, W_STATUS);
    // Pulses bits 5 to 8 of the control word. This has to precede the synthesizer setup, which
    // sets bit 7, and bit 8 on dual boards, for good.
    radioWrite(*radio.hal, W_CONTROL, radioRead(*radio.hal, W_CONTROL) | 0x1E0);
    radioWrite(*radio.hal, W_CONTROL, radioRead(*radio.hal, W_CONTROL) & ~0x1E0u);
    radioWrite(*radio.hal, W_CONTROL, radioRead(*radio.hal, W_CONTROL) | 0x600);
    hals0tmr_BusyWait(*radio.hal, 50);
    radioWrite(*radio.hal, 40, 15);
    radioWrite(*radio.hal, 57, 0x03030000);
    radioWrite(*radio.hal, 12, 1285);
    radioWrite(*radio.hal, 13, 0);
    radioWrite(*radio.hal, W_SELECT, SEL_NORMAL);
    // Skipped in factory mode with an init value of 0; the initboard command can send the
    // synthesizer words later.
    if (!rad.skipSynth) {
        radioWrite(*radio.hal, 56, 7);
        radioWrite(*radio.hal, 8, 4);
        for (uint32_t w : {48u, 49u, 50u, 52u, 53u, 54u})
            radioWrite(*radio.hal, w, 0);
        halLog(*radio.hal, "Radio", 2, "XXXXXXXXXXXXXXXXXX INITIALIZING RADIO XXXXXXXXXXXXXXXX");
        for (uint32_t v : kSynthInit)
            sendSpi(*radio.hal, v);
        radioWrite(*radio.hal, W_CONTROL, radioRead(*radio.hal, W_CONTROL) | 0x80 | (rad.dual ? 0x100 : 0));
    }
    radioWrite(*radio.hal, W_CHAIN_A, 1);
    // Each chain gets its own copy of the tables, because fixSubBands adjusts the edges per chain.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 8; ++k) {
            rad.subLower[c][k] = kSubLower[k];
            rad.subValue[c][k] = kSubValue[k];
        }
    if (rad.dual)
        radioWrite(*radio.hal, W_CHAIN_B, 1);
    // Matches the word 0x64914000 in kSynthInit, which is 0x1924 << 18 | 0x14000, the band 0
    // setting. A first 2.4 GHz tune therefore need not send it.
    rad.band = 0;
    // Also a marker: this value makes a first tune below 2410000 take the route through 2437000.
    rad.cf = 2400000;
    rad.tribandState = 1;
    radio.radTimer.owner = &radio;
    radio.radTimer.tmr.Callback = radTribandTimeoutHandler;
    radio.radTimer.tmr.State = hals0tmr_state_idle;
}

// Describes one band, 0 for 2.4 GHz and 1 for 5 GHz. The band edges lie 10 MHz outside the tuning
// range, for example 2390000 against 2400000. Needs the calibration data and rad.dual to be final.
void fillDesc(const radCtx_t& radio, radDesc_t& d, int which) {
    const radCal_t& radEeprom = radio.radEeprom;
    const radState_t& rad = radio.rad;
    const radCal_t& e = radEeprom;
    d = {};
    d.LBE = which ? 4890000 : 2390000;
    d.RBE = which ? 5910000 : 2510000;
    d.TuneLBE = which ? 4900000 : 2400000;
    d.TuneRBE = which ? 5900000 : 2500000;
    d.TuneStep = 1000;
    d.TuneErr = 0;
    d.TuneUs = 800;
    d.PcbType = e.PcbType;
    d.HwRev1 = e.HwRev1;
    d.HwRev2 = e.HwRev2;
    d.CalVer = e.Cal_Ver;
    d.Date = e.Date;
    std::memcpy(d.SerNr, e.SerNr, 6);
    d.RadioType = e.Radio_Type;
    // Scaled by 128, so a reference of 80 is stored as 10240.
    d.RefLvl = static_cast<int16_t>((which ? e.Ref5 : e.Ref[9]) * 128);
    d.Ref0 = e.Ref[0];
    d.Dual = rad.dual;
    d.AntMask = rad.older ? 8 : 10;
}

// The sign is printed separately so that values between -1 and 0 keep it: -64 gives -0.25.
// Decimals are cut off, not rounded, so -300 gives -1.17.
std::string fix8(int v) {  // fixed point with 8 fraction bits, two decimals
    char b[32];
    std::snprintf(b, sizeof b, "%s%d.%02d", v < 0 ? "-" : "", std::abs(v) >> 8, (std::abs(v) & 0xFF) * 100 / 256);
    return b;
}

// Same scheme with 7 fraction bits: -200 gives -1.56.
std::string db128(int v) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%d.%02d", v < 0 ? "-" : "", std::abs(v) / 128, (std::abs(v) % 128) * 100 / 128);
    return b;
}

// Prints both chains' calibration results, even on single-chain boards. One register packs two
// signed numbers: 0xFFF80040 holds 64 in the low 12 bits, shown as 0.50, and -128 above them,
// shown as -1.00.
void calLines(radCtx_t& radio) {
    const uint32_t ctl = radioRead(*radio.hal, W_CONTROL);
    for (int c = 0; c < 2; ++c) {
        const uint32_t v = radioRead(*radio.hal, c ? W_CAL_B : W_CAL_A);
        const int gain = static_cast<int>(v << 20) >> 20;  // low 12 bits, signed
        const int nf = static_cast<int>(v) >> 12;
        // The 7-bit code sits in control bits 13 to 19 for A and 21 to 27 for B.
        const uint32_t code = (ctl >> (c ? 21 : 13)) & 0x7F;
        radResp(radio, "%s: nfCal=%s gainCal=%s Code=%02X", c ? "B" : "A", db128(nf).c_str(), db128(gain).c_str(), code);
    }
}

// Base 0 accepts decimal, 0x for hex and a leading 0 for octal, so 010 is 8. Text without a number
// becomes 0.
long num(const char* s) { return std::strtol(s, nullptr, 0); }
unsigned long hex(const char* s) { return std::strtoul(s, nullptr, 16); }

// Changes one setting chosen by number: 0 tunes, 1 runs a gain calibration, 7 sets control bit 31.
// The optional fourth argument is accepted only for 0, where it fixes the gain. Success replies
// with code 1, failure with -1.
void cmdRadSet(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radState_t& rad = radio.rad;
    radio.cmdComp = id;
    if (argc < 3 || argc > 4 || (argc == 4 && num(argv[1]) != 0)) {
        radResp(radio, "Usage: radSet <param> <value1> [value2]");
        radCode(radio, -1);
        return;
    }
    const long param = num(argv[1]), value = num(argv[2]);
    switch (param) {
    case 0: {
        if (!((value >= 2400000 && value <= 2500000) || (value >= 4900000 && value <= 5900000))) {
            radResp(radio, "Error: freq out of range");
            radCode(radio, -1);
            return;
        }
        // Stays in force for later tunes until the next radSet 0; -1 means no override, and radSet
        // 1 is refused while one is set.
        rad.gainOverride = argc == 4 ? static_cast<int>(num(argv[3])) : -1;
        rad.manualTune = true;
        radTuneResult_t r{};
        // The lock covers the start of the tune only; the settling runs later from the timer.
        int sr = wrap_Lock(*radio.hal, "radSet");
        radTuneSynthesizer(radio, static_cast<uint32_t>(value), 0, &r);
        wrap_Unlock(*radio.hal, sr);
        halLog(*radio.hal, "Radio", 2, "radSet setting FC=%d Gain Error1=0x%x Gain Error2=0x%x Max Gain=%d", r.cfKhz, r.gainErr1,
               r.gainErr2, r.maxGain);
        break;
    }
    case 1:
        if (rad.gainOverride != -1) {
            radResp(radio, "Invalid parameter");
            radCode(radio, -1);
            return;
        }
        // Each write waits for the previous one to finish. The mask keeps the value out of the
        // control bits, so 0x25 is sent as 0xBA5.
        for (uint32_t v : {0xA00u, (uint32_t(value) & 0x7F) | 0xB80u, 0x400u}) {
            waitGain(*radio.hal);
            radioWrite(*radio.hal, W_GAIN, v);
        }
        calLines(radio);
        break;
    case 7:
        radioWrite(*radio.hal, W_CONTROL, value == 1 ? radioRead(*radio.hal, W_CONTROL) | 0x80000000u : radioRead(*radio.hal, W_CONTROL) & ~0x80000000u);
        break;
    default:
        radResp(radio, "Invalid parameter");
        radCode(radio, -1);
        return;
    }
    radCode(radio, 1);
}

void cmdRadGet(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radCal_t& radEeprom = radio.radEeprom;
    radState_t& rad = radio.rad;
    radio.cmdComp = id;
    if (argc != 2) {
        radResp(radio, "Usage: radGet <param>");
        radCode(radio, -1);
        return;
    }
    switch (num(argv[1])) {
    case 0:
        radResp(radio, "0x%x: %d", rad.cf, rad.cf);
        break;
    case 2:
        radResp(radio, "0x%x: %d", rad.band, rad.band);
        break;
    case 3:
        radResp(radio, "%s", fix8(rad.temperature).c_str());
        break;
    case 4:
        calLines(radio);
        break;
    case 5: {
        halLog(*radio.hal, "Radio", 0, "EEPROM contents");
        // Each row reads 16 bytes, so RAD_EEPROM_SIZE must be a multiple of 16.
        for (uint32_t a = 0; a < RAD_EEPROM_SIZE; a += 16) {
            std::string line;
            char b[8];
            for (uint32_t k = 0; k < 16; ++k) {
                std::snprintf(b, sizeof b, "%02x ", radEeprom.raw[a + k]);
                line += b;
            }
            halLog(*radio.hal, "Radio", 0, "%03x: %s", a, line.c_str());
        }
        radResp(radio, "EEPROM contents printed to log");
        break;
    }
    case 6:
        radResp(radio, "%02X", (radioRead(*radio.hal, W_STATUS) >> 13) & 0x1F);
        break;
    case 7:
        radResp(radio, "Ant = %d", (radioRead(*radio.hal, W_CONTROL) >> 31) & 1);
        break;
    default:
        radResp(radio, "Invalid parameter");
        radCode(radio, -1);
        return;
    }
    radCode(radio, 1);
}

// Writes one value to a run of words and stops at word 0xFFF. All arguments are hex, the count
// too: regWrite 20 0 10 clears the 16 words 0x20 to 0x2F.
void cmdRegWrite(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radState_t& rad = radio.rad;
    radio.cmdComp = id;
    if (argc < 3 || argc > 4) {
        radResp(radio, "regWrite <wordAddr> <value> [numWords]");
        radCode(radio, -1);
        return;
    }
    const unsigned long addr = hex(argv[1]), value = hex(argv[2]), n = argc == 4 ? hex(argv[3]) : 1;
    // Marks the radio state as altered by hand, as sendspi and initboard also do.
    rad.suspect = true;
    halLog(*radio.hal, "Radio", 2, "regWrite 0x%lx 0x%lx", addr, value);
    for (unsigned long w = addr; w < addr + n && w <= 4095; ++w)
        halRegWrite(*radio.hal, static_cast<uint32_t>(w * 4), static_cast<uint32_t>(value));
    radCode(radio, 1);
}

void cmdRegRead(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radio.cmdComp = id;
    if (argc < 2 || argc > 3) {
        radResp(radio, "regRead <wordAddr> [numWords]");
        radCode(radio, -1);
        return;
    }
    const unsigned long addr = hex(argv[1]), n = argc == 3 ? hex(argv[2]) : 1;
    int k = 0;
    for (unsigned long w = addr; w < addr + n && w <= 4095; ++w, ++k) {
        const uint32_t v = halRegRead(*radio.hal, static_cast<uint32_t>(w * 4));
        // The first 25 words go to the caller and the log; the rest go to the log alone, which
        // bounds the size of the reply.
        if (k < 25) {
            radResp(radio, "%03lX:%08X", w, v);
            halLog(*radio.hal, "Radio", 3, "regRead 0x%lx 0x%08x", w, v);
        } else {
            halLog(*radio.hal, "Radio", 3, "%03lX:%08X", w, v);
        }
    }
    radCode(radio, 1);
}

// Compares a run of words with one value and stops at the first mismatch. The value is compared
// after masking the register, so it must not have bits outside the mask.
void cmdRegVerify(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radio.cmdComp = id;
    if (argc < 4 || argc > 5) {
        radResp(radio, "Usage: regVerifyCmd <wordAddr> <mask> <value> [numWords]");
        radCode(radio, -1);
        return;
    }
    const unsigned long addr = hex(argv[1]), mask = hex(argv[2]), value = hex(argv[3]), n = argc == 5 ? hex(argv[4]) : 1;
    for (unsigned long w = addr; w < addr + n && w <= 4095; ++w) {
        const uint32_t v = halRegRead(*radio.hal, static_cast<uint32_t>(w * 4));
        if ((v & mask) != value) {
            radResp(radio, "ERROR: 0x%lx:0x%x & 0x%lx != 0x%lx", w, v, mask, value);
            radCode(radio, -1);
            return;
        }
    }
    radCode(radio, 1);
}

void cmdSendSpi(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radState_t& rad = radio.rad;
    radio.cmdComp = id;
    if (argc != 3) {
        radResp(radio, "sendspi <device> <data>");
        radCode(radio, -1);
        return;
    }
    const long dev = num(argv[1]);
    // Start of this radio type's entries in kSpiDevices. For type 3, device 1 is entry 2,
    // SEL_SUB_A, and device 4 is the last; device 5 gives 6 and is refused.
    const long first = rad.radioType == 3 ? 1 : rad.radioType == 0 ? 3 : -1;
    const long n = static_cast<long>(sizeof kSpiDevices / sizeof kSpiDevices[0]);
    if (first < 0 || dev < 0 || first + dev >= n) {
        radCode(radio, -1);
        return;
    }
    const uint32_t prev = radioRead(*radio.hal, W_SELECT);
    radioWrite(*radio.hal, W_SELECT, kSpiDevices[first + dev]);
    sendSpi(*radio.hal, static_cast<uint32_t>(hex(argv[2])));
    // The word must be out before the old device select is put back, or it could reach the wrong
    // device.
    waitSpi(*radio.hal);
    radioWrite(*radio.hal, W_SELECT, prev);
    rad.suspect = true;
    radCode(radio, 1);
}

// Sets the radio type that sendspi uses to pick its devices. Without arguments the type is 3 and
// the hardware is left alone.
void cmdInitBoard(peComponentId_t id, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radState_t& rad = radio.rad;
    radio.cmdComp = id;
    const long type = argc > 1 ? num(argv[1]) : 3;
    const long hw = argc > 2 ? num(argv[2]) : 0;
    if (type != 0 && type != 3) {
        radResp(radio, "radTestInitBoardCmd: invalid radioType:%ld", type);
        radCode(radio, -1);
        return;
    }
    rad.radioType = static_cast<uint8_t>(type);
    halLog(*radio.hal, "Radio", 2, "Labview Init radio=%ld initDevices=%ld", type, hw);
    if (hw) {
        halLog(*radio.hal, "Radio", 2, type == 0 ? "radTestCellBandInit: initializing radio" : "radTestTBBandInit: initializing radio");
        if (type == 3) {
            radioWrite(*radio.hal, W_SELECT, SEL_NORMAL);
            for (uint32_t v : kSynthInit)
                sendSpi(*radio.hal, v);
            rad.suspect = true;
        }
    }
    radCode(radio, 1);
}

}  // namespace

// Order matters: outside factory mode only the first five entries are offered, so a command added
// among them becomes available in normal operation.
const deCmdEntry_t radCmdTable[17] = {
    {"radSet", cmdRadSet, "radSet <param> <value>", 0},
    {"radGet", cmdRadGet, "radGet <param>", 0},
    {"regWrite", cmdRegWrite, "regWrite <wordAddr> <value> [numWords]", 0},
    {"regRead", cmdRegRead, "regRead <wordAddr> [numWords]", 0},
    {"regVerify", cmdRegVerify, "regVerify <wordAddr> <mask> <value> [numWords]", 0},
    {"sendspi", cmdSendSpi, "sendspi <device> <data>", 0},
    {"initboard", cmdInitBoard, "initboard <radioType> <hwInitEnable>", 0},
    {"gaincal", radTestGainCal, "Usage: gaincal <testNum> <radio> <cableLoss> ", 0},
    {"nfcal", radTestNfCal, "Usage: nfcal <radio>", 0},
    {"maxgaincal", radTestMaxGainCal, "Usage: maxgaincal <radio>", 0},
    {"spurTest", radTestSpur, "Usage: spurTest <radio>", 0},
    {"radiotest", radTestRadio, "Usage: radiotest <testnum> <radio>", 0},
    {"accltest", radTestAccl, "accltest ", 0},
    {"compasstest", radTestCompass, "compasstest ", 0},
    {"memtest", radTestMem, "Usage: memtest <memtype> - 0:sdram 1:eeprom", 0},
    {"eepromWrite", radTestEepromWrite, "eepromWrite <addr> <len> <data0> [data1] ...", 0},
    {"eepromRead", radTestEepromRead, "eepromRead <addr> <len>", 0},
};

// Both numbers are tied to radCmdTable and must change with it.
int radCmdCount(const radCtx_t& radio) { return radio.rad.factory ? 17 : 5; }

// Formats a reply and hands it to the resp hook, or else to the component that sent the command,
// so handlers set cmdComp first. Text beyond 511 characters is cut. The hook gets a stack buffer
// that is valid only during the call.
void radResp(radCtx_t& radio, const char* fmt, ...) {
    const radEnv_t& radEnv = radio.radEnv;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (radEnv.resp)
        radEnv.resp(buf);
    else
        deCmdResp(radio.cmdComp, buf);
}

void radCode(radCtx_t& radio, int32_t code) {
    const radEnv_t& radEnv = radio.radEnv;
    if (radEnv.code)
        radEnv.code(code);
    else
        deCmdCode(radio.cmdComp, code);
}

// Call before compRadCtrlInit, which derives skipSynth, the register setup and the size of the
// registered command table from these values.
void radSetFactory(radCtx_t& radio, bool factory, int initValue) {
    radState_t& rad = radio.rad;
    rad.factory = factory;
    rad.factoryInit = initValue;
}

// Copies env but keeps plain pointers to hal and dspm, so both must outlive the context. No
// hardware is touched here.
std::unique_ptr<radCtx_t> rad_Create(const radEnv_t& env, halCtx_t& hal, dspmCtx_t& dspm) {
    auto radio = std::make_unique<radCtx_t>();
    radio->radEnv = env;
    radio->hal = &hal;
    radio->dspm = &dspm;
    radio->rad.gainOverride = -1;
    radio->rad.radioType = 3;
    return radio;
}

// Returns the last index whose lower edge is at or below f, or 0 if there is none. With the
// initial edges, 5300000 narrows the range from 0..7 to 0..3, 2..3 and then 3.
int radSubBandIndex(const radCtx_t& radio, int chain, uint32_t f) {
    const radState_t& rad = radio.rad;
    int lo = 0, hi = 7;
    while (lo < hi) {
        // Rounds up; otherwise lo = mid would make no progress once hi is lo + 1.
        int mid = (lo + hi + 1) / 2;
        if (rad.subLower[chain][mid] <= f)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Brings up the card, gets or makes up calibration data, sets up the radio and registers the band
// descriptors. It runs once: later calls return the stored result, so a failure is not retried.
int radInit(radCtx_t& radio) {
    radCal_t& radEeprom = radio.radEeprom;
    radDesc_t* const radDesc = radio.radDesc;
    const radEnv_t& radEnv = radio.radEnv;
    radState_t& rad = radio.rad;
    if (rad.initDone)
        return rad.initResult;
    rad.initDone = true;
    rad.gainOverride = -1;
    rad.radioType = 3;
    auto done = [&rad](int rc) {
        rad.initResult = rc;
        return rc;
    };
    zurnBringUp(*radio.hal);
    radio.hal->regs = zurnRegs(*radio.hal);  // the chip layer's register access starts with the card
    rad.older = radio.hal->zurn.olderChip;
    // Factory mode does not read the EEPROM; it fills in fixed values so that an uncalibrated
    // board can be worked on.
    if (rad.factory) {
        radEeprom.Radio_Type = 3;
        rad.pcbType = 8;
        rad.dual = true;
        if (!rad.older) {
            const uint32_t bits = (radioRead(*radio.hal, W_STATUS) >> 13) & 0x1F;
            rad.pcbType = bits == 1 ? 9 : bits == 3 ? 13 : 0;
            if (!rad.pcbType)
                halLog(*radio.hal, "Radio", 0, "Error: Unknown PCB type (0x%x)", bits);
            halLog(*radio.hal, "Radio", 2, "pcbTypeBits=0x%08x pcbType=%d", bits, rad.pcbType);
        }
        radEeprom.PcbType = rad.pcbType;
        std::memset(radEeprom.Ref, 80, sizeof radEeprom.Ref);
        radEeprom.Ref5 = 80;
        hardwareSetup(radio);
        // hardwareSetup derives dual from pcbType and clears it for an unknown board, so factory
        // mode sets it again.
        rad.dual = true;
        halLog(*radio.hal, "Radio", 0, "*****Labview Test/Calibration Commands Enabled: PCB=%d Radio=%d Init=%d*****", rad.pcbType,
               radEeprom.Radio_Type, rad.factoryInit);
        rad.calValid = true;
    } else {
        // If loading fails, older chips continue with default calibration. Others continue without
        // valid calibration, provided Radio_Type is still 3.
        if (radCtrlLoadEeprom(radio) != 0) {
            if (rad.older) {
                radEeprom.Radio_Type = 3;
                radEeprom.PcbType = 8;
                std::memset(radEeprom.raw + RAD_CAL_OFFSET, 64, RAD_EEPROM_SIZE - RAD_CAL_OFFSET);
                radEeprom.raw[313] = radEeprom.raw[314] = 80;
                std::memset(radEeprom.Ref, 64, sizeof radEeprom.Ref);
                radEeprom.Ref[9] = 80;
                radEeprom.Ref5 = 80;
                rad.calValid = true;
            } else {
                rad.calValid = false;
            }
        } else {
            rad.calValid = true;
        }
        // Leaves before any radio register is set up. compRadCtrlInit then passes the error on and
        // registers no commands.
        if (radEeprom.Radio_Type != 3)
            return done(-1);
        rad.pcbType = radEeprom.PcbType;
        hardwareSetup(radio);
    }
    halLog(*radio.hal, "Radio", 2, "eeprom.Radio_Type=%d", radEeprom.Radio_Type);
    radCalSelectTables(radio, rad.pcbType);
    radCalMergeAll(radio, radEeprom);
    radLoadAgcRam(radio);
    halLog(*radio.hal, "Radio", 2, "AGC RAM Loaded!");
    // Without valid calibration the descriptors are not registered, yet the result is 0 and the
    // commands still work.
    if (rad.calValid) {
        radio.dspm->dspm_MemTestMode = rad.factory ? 129 : 0;
        radio.dspm->dspm_MemTestSize = rad.older ? 0x04000000 : 0x02000000;
        if (radEnv.smcDisabled) {
            halLog(*radio.hal, "Radio", 0, "SMC is disabled!!");
        } else {
            for (int k = 0; k < 2; ++k) {
                fillDesc(radio, radDesc[k], k);
                if (radEnv.regAdd)
                    radEnv.regAdd(&radDesc[k]);
            }
        }
        const radCal_t& e = radEeprom;
        halLog(*radio.hal, "Radio", 2, "CAL: SerNr=%02X:%02X:%02X:%02X:%02X:%02X Ver=%02X Radio=%d PCB=%d Date=%d", e.SerNr[0],
               e.SerNr[1], e.SerNr[2], e.SerNr[3], e.SerNr[4], e.SerNr[5], e.Cal_Ver, e.Radio_Type, e.PcbType, e.Date);
    }
    return done(0);
}

// Entry point for a tune. Bit 1 of flags turns on chain B and bit 0 sets control bit 31. The 0
// returned says nothing about lock, which comes later through tuneDone.
int radTuneSynthesizer(radCtx_t& radio, uint32_t cfKhz, uint32_t flags, radTuneResult_t* result) {
    radState_t& rad = radio.rad;
    if (rad.dual)
        radioWrite(*radio.hal, W_CHAIN_B, (radioRead(*radio.hal, W_CHAIN_B) & ~3u) | ((flags & 2) ? 1 : 0));
    // In factory mode the bit is left alone, so a choice made with radSet 7 survives the tunes
    // that follow.
    if (!rad.factory)
        radioWrite(*radio.hal, W_CONTROL, (flags & 1) ? radioRead(*radio.hal, W_CONTROL) | 0x80000000u : radioRead(*radio.hal, W_CONTROL) & ~0x80000000u);
    radTribandTuneSynth(radio, cfKhz, (flags & 2) != 0, result);
    halLog(*radio.hal, "Radio", 4, "radTuneSynthesizer: CF=%d flags=0x%x actual=%d gErr1=%d gErr2=%d maxGain=%d", cfKhz, flags,
           result->cfKhz, result->gainErr1, result->gainErr2, result->maxGain);
    rad.gainErr1 = result->gainErr1;
    return 0;
}

int compRadCtrlInit(peComponentId_t compId, void* context) {
    radCtx_t& radio = rad_Of(context);
    radState_t& rad = radio.rad;
    radio.cmdComp = compId;
    // Must be set before radInit, because hardwareSetup reads it.
    rad.skipSynth = rad.factory && rad.factoryInit == 0;
    rad.manualTune = false;
    const int rc = radInit(radio);
    if (rc != 0)
        return rc;
    // Registration takes a size in bytes while deCmdDispatch takes a number of entries; both come
    // from radCmdCount.
    deCmdRegister(compId, radCmdTable, static_cast<uint32_t>(radCmdCount(radio) * sizeof(deCmdEntry_t)));
    halLog(*radio.hal, "Radio", 2, "Initialization complete");
    return 0;
}

// Accepts command messages only; any other id is fatal. The message is released here after the
// handler returns, so handlers must not free it.
void compRadCtrlMsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg) {
    if (peMsgGetId(msg) != DE_MSG_CMD)
        halFatal(*rad_Of(context).hal, "radio2", __LINE__, "compRadCtrlMsgRcv component, unrecognized command");
    radCtx_t& radio = rad_Of(context);
    radio.cmdComp = compId;
    deCmdDispatch(compId, context, msg, radCmdTable, radCmdCount(radio));
    peMsgFree(msg);
}
