// Factory calibration and test commands of the radio.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/radio/radio2.h"
#include "sensor/src/radio/radio_cal.h"

namespace {

// Factory test points: frequency (kHz), signal generator level (dBm) and gain index. The
// generator sits 40 dB above the noise floor at a mid-range gain on three channels per band.
struct TestPoint {
    // Centre frequency in kHz, the unit dwell passes on to testDwell.
    int32_t freq;
    int32_t input;
    int32_t gainIndex;
};
const TestPoint kTests[] = {{2412000, -60, 83}, {2437000, -60, 83}, {2462000, -60, 83},
                            {5180000, -60, 83}, {5500000, -60, 83}, {5805000, -60, 83}};
constexpr int kTestCount = sizeof kTests / sizeof kTests[0];


// Prints a level held in 1/128 dB with two decimals, cut off rather than rounded. The sign is
// printed apart from the digits because the whole part of a small negative value is 0: -64 gives
// "-0.50", and -7700 gives 60 whole and 20 * 100 / 128 = 15, so "-60.15".
std::string db128(int v) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%d.%02d", v < 0 ? "-" : "", std::abs(v) / 128, (std::abs(v) % 128) * 100 / 128);
    return b;
}

// The common end of a command that got past begin. Each path must reach it exactly once: while
// busy stays set, begin refuses the next command, and while gainOverride is not -1 the forced gain
// index stays in place.
void finish(radCtx_t& radio, int code) {
    radState_t& rad = radio.rad;
    radio.test.busy = false;
    rad.gainOverride = -1;
    radCode(radio, code);
}

// Starts one test dwell; on refusal answers the command's config error.
bool dwell(radCtx_t& radio, uint32_t freq, int gainIndex, radTestStep_t done) {
    const radEnv_t& radEnv = radio.radEnv;
    radState_t& rad = radio.rad;
    radTestRun_t& run = radio.test;
    // Frequency and step are stored before the dwell is requested, because the callback finds its
    // handler in test.done and the handlers read run.freq.
    run.freq = freq;
    run.done = done;
    rad.gainOverride = gainIndex;
    // Captures nothing, so it can serve as a plain callback; the context comes back through self.
    // The handler it calls either starts the next dwell or calls finish, which is how a command
    // walks through its measurements.
    const auto measured = [](void* self, const int32_t* values) {
        radCtx_t& r = *static_cast<radCtx_t*>(self);
        r.test.done(r, values);
    };
    // An absent testDwell counts as a refusal. The command is already finished when false is
    // returned, so a caller must neither answer nor finish again; the handlers can therefore
    // ignore the result.
    if (!radEnv.testDwell || !radEnv.testDwell(freq, run.radio, gainIndex, measured, &radio)) {
        radResp(radio, "%s: smcCB config error", run.cmd);
        finish(radio, -1);
        return false;
    }
    return true;
}

// Common checks; false when the command must not start.
bool begin(radCtx_t& radio, const char* cmd, int argc, int want, const char* usage) {
    const radState_t& rad = radio.rad;
    if (argc != want) {
        radResp(radio, "%s", usage);
        radCode(radio, -1);
        return false;
    }
    // The refusals here use radCode and not finish, which would clear busy and the gain override
    // under the command that is still running.
    if (radio.test.busy) {
        radResp(radio, "Error: dwell in progress");
        radCode(radio, -1);
        return false;
    }
    if (rad.suspect) {
        // Raw register or SPI commands left the radio in an unknown state: no measurement.
        radResp(radio, "Error: radio state changed by register or SPI commands; run initboard 3 1");
        radCode(radio, -1);
        return false;
    }
    // Drops everything the previous command left, step counter and results included. Callers must
    // therefore fill in radio, testNum and search limits after begin, not before.
    radio.test = radTestRun_t{};
    radio.test.busy = true;
    radio.test.cmd = cmd;
    return true;
}

// The error is measured level plus cable loss minus generator level, all in 1/128 dB. With input
// -60 (-7680), an average of -7808 and a cable loss of 64 it is 64 - 7808 + 7680 = -64, sent once
// as "-0.50" and once as the raw number.
void gainCalDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    const int avg = v[0];
    // A negative testNum has no row of its own and borrows the level of the first one, matching
    // the choice made in radTestGainCal.
    const TestPoint& t = kTests[run.testNum < 0 ? 0 : run.testNum];
    const int gainErr = run.cableLoss + avg - 128 * t.input;
    const uint32_t ctl = halRegRead(*radio.hal, (512 / 4 + 18) * 4);  // radio control word: gain codes
    radResp(radio, "AvePwr=%s gainErr=%s gainCodeA=%d lnaA=%d gainCodeB=%d lnaB=%d", db128(avg).c_str(),
            db128(gainErr).c_str(), (ctl >> 13) & 0x1F, (ctl >> 18) & 3, (ctl >> 21) & 0x1F, (ctl >> 26) & 3);
    radResp(radio, "%d", gainErr);
    finish(radio, 1);
}

// Answers one line per test point, the average minus the generator level in 1/128 dB, then
// requests the next point with itself as the handler. An average of -7552 against -60 dBm gives
// 128, which is 1 dB.
void nfCalDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    const int avg = v[0];
    radResp(radio, "%d", avg - 128 * kTests[run.step].input);
    if (++run.step < kTestCount)
        dwell(radio, kTests[run.step].freq, kTests[run.step].gainIndex, nfCalDone);
    else
        finish(radio, 1);
}

// One step of a binary search for the highest gain index whose average stays below -2560, that is
// -20 dB. It relies on the level rising with the index. From 64..95 the first dwell is at 80; if
// that is low enough the range becomes 80..95 and the next dwell is at 88.
void maxGainDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    const int avg = v[0];
    // Must be the same expression as in the dwell calls, since the index measured is not stored.
    // Rounding up keeps the search moving: with 94..95 left it picks 95, whereas rounding down
    // would pick 94 again and set lo to 94 for ever.
    const int mid = (run.lo + run.hi + 1) / 2;
    if (avg < -2560)
        run.lo = mid;
    else
        run.hi = mid - 1;
    if (run.lo < run.hi) {
        dwell(radio, run.freq, (run.lo + run.hi + 1) / 2, maxGainDone);
        return;
    }
    // Slot 0 is the search at 2,450,000 kHz, slot 1 the one at 5,440,000 kHz. A result of 64 is
    // the lower limit, reached when every index tried was too strong; 64 itself is not measured.
    run.results[run.step] = run.lo;
    if (++run.step == 1) {
        run.lo = 64;
        run.hi = 95;
        dwell(radio, 5440000, (run.lo + run.hi + 1) / 2, maxGainDone);
        return;
    }
    radResp(radio, "%d %d", run.results[0] - RAD_GAIN_OFFSET, run.results[1] - RAD_GAIN_OFFSET);
    finish(radio, 1);
}

// Next spur: a dwell 2 MHz below it, above it when below leaves the tuning range.
void spurDone(radCtx_t& radio, const int32_t* v);
void spurNext(radCtx_t& radio) {
    radTestRun_t& run = radio.test;
    // Also the way out for an empty list: the command then succeeds without a dwell.
    if (run.step >= run.nSpurs) {
        finish(radio, 1);
        return;
    }
    // Example: a spur at 2,401,000 kHz would need 2,399,000, outside both ranges, so the dwell
    // goes to 2,403,000.
    const int32_t f = run.spurs[run.step][0];
    int32_t cf = f - 2000;
    if (!((cf >= 2400000 && cf <= 2500000) || (cf >= 4900000 && cf <= 5900000)))
        cf = f + 2000;
    dwell(radio, static_cast<uint32_t>(cf), 83, spurDone);
}

// Ref in the answer is the distance from the stored reference, not the reference itself: a level
// of -12800 against -12160 prints Lvl=-100.00 Ref=-5.00. The step moves on only after the
// reference is read, and spurNext then works on the new step.
void spurDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    const int32_t ref = run.spurs[run.step][1];
    radResp(radio, "CF=%d Lvl=%s Ref=%s", run.freq, db128(v[0]).c_str(), db128(v[0] - ref).c_str());
    ++run.step;
    spurNext(radio);
}

// Runs twice at one frequency, first for gain index 67 and then for 74. The first call keeps its
// values in run.first; the second answers with both first values, so the effect of the gain step
// can be read from one line.
void radioTestDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    const radState_t& rad = radio.rad;
    if (run.step++ == 0) {
        for (int k = 0; k < 3; ++k)
            run.first[k] = v[k];
        dwell(radio, run.freq, 74, radioTestDone);
        return;
    }
    radResp(radio, "%d %d %d %d %d", v[1] - v[0], v[2], run.first[0], v[0], rad.lockFail ? 1 : 0);
    finish(radio, 1);
}

// Sweep: gain indexes 19, 51, 83 per frequency (every index at 5,440,000 kHz), 10 MHz steps
// over 2.4 GHz and 20 MHz steps over 5 GHz. The engine's second and third test values are
// logged as they come.
void nfSweepDone(radCtx_t& radio, const int32_t* v) {
    radTestRun_t& run = radio.test;
    uint32_t f = run.freq;
    halLog(*radio.hal, "Radio", 2, "NFCAL: CF=%d Gain=%02X NF=%s Err=%s", f, run.lo, db128(v[1]).c_str(), db128(v[2]).c_str());
    // The ordinary frequencies go 19, 51, 83 and leave at 115; 5,440,000 goes 0 to 95 one by one.
    run.lo += f == 5440000 ? 1 : 32;
    if (run.lo >= 96) {
        f = f < 4900000 ? f + 10000 : f + 20000;
        // One step past 2,500,000 jumps to the 5 GHz band. From 4,900,000 the 20 MHz steps land
        // exactly on 5,440,000 (27 steps), which the equality tests depend on.
        if (f == 2510000)
            f = 4900000;
        if (f > 5900000) {
            finish(radio, 1);
            return;
        }
        // Chosen after f has moved on, since the starting index belongs to the new frequency.
        run.lo = f == 5440000 ? 0 : 19;
    }
    dwell(radio, f, run.lo, nfSweepDone);
}

}  // namespace

void radTestGainCal(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radTestRun_t& run = radio.test;
    radState_t& rad = radio.rad;
    if (!begin(radio, "gaincal", argc, 4, "Usage: gaincal <testNum> <radio> <cableLoss> "))
        return;
    run.testNum = std::atoi(argv[1]);
    run.radio = std::atoi(argv[2]);
    run.cableLoss = std::atoi(argv[3]);
    // Past begin the busy flag is set, so this error has to leave through finish.
    if (run.testNum >= kTestCount) {
        radResp(radio, "Error: invalid testNum");
        finish(radio, -1);
        return;
    }
    const TestPoint& t = kTests[run.testNum < 0 ? 0 : run.testNum];
    // A negative testNum measures at the frequency in rad.cf, with the gain index and level of the
    // first test point.
    const uint32_t cf = run.testNum < 0 ? rad.cf : static_cast<uint32_t>(t.freq);
    halLog(*radio.hal, "Radio", 2, "GainCal testNum=%d radio=%d cableLoss=%d cf=%d", run.testNum, run.radio, run.cableLoss, cf);
    if (dwell(radio, cf, t.gainIndex, gainCalDone))
        radResp(radio, "MON: %d:%d/%d cf=%d input=%d", run.testNum, run.radio, run.cableLoss, cf, t.input);
}

void radTestNfCal(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radTestRun_t& run = radio.test;
    if (!begin(radio, "nfcal", argc, 2, "Usage: nfcal <radio>"))
        return;
    run.radio = std::atoi(argv[1]);
    // Bit 0x10 of the radio argument selects the sweep: 17 sweeps, 1 measures the points of
    // kTests.
    if (run.radio & 0x10) {
        run.lo = 19;  // gain index of the sweep
        dwell(radio, 2400000, run.lo, nfSweepDone);
        return;
    }
    dwell(radio, kTests[0].freq, kTests[0].gainIndex, nfCalDone);
}

void radTestMaxGainCal(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radTestRun_t& run = radio.test;
    if (!begin(radio, "maxgaincal", argc, 2, "Usage: maxgaincal <radio>"))
        return;
    run.radio = std::atoi(argv[1]);
    // The same limits are set again in maxGainDone for the second band; change both together.
    run.lo = 64;
    run.hi = 95;
    dwell(radio, 2450000, (run.lo + run.hi + 1) / 2, maxGainDone);
}

void radTestSpur(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radTestRun_t& run = radio.test;
    const radEnv_t& radEnv = radio.radEnv;
    if (!begin(radio, "spurTest", argc, 2, "Usage: spurTest <radio>"))
        return;
    run.radio = std::atoi(argv[1]);
    // Without a spur source the count is 0 and spurNext ends the command at once with code 1.
    run.nSpurs = radEnv.spurs ? radEnv.spurs(&run.spurs) : 0;
    spurNext(radio);
}

void radTestRadio(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    radTestRun_t& run = radio.test;
    radState_t& rad = radio.rad;
    if (!begin(radio, "radiotest", argc, 3, "Usage: radiotest <testnum> <radio>"))
        return;
    run.testNum = std::atoi(argv[1]);
    run.radio = std::atoi(argv[2]);
    // Cleared before the first dwell so that the flag reported at the end covers both dwells of
    // this test.
    rad.lockFail = false;
    dwell(radio, run.testNum == 0 ? 2450000 : 5440000, 67, radioTestDone);
}

void radTestAccl(peComponentId_t, void* context, int, char**) {
    radCtx_t& radio = rad_Of(context);
    radResp(radio, "Not implemented");
    radCode(radio, 1);
}

void radTestCompass(peComponentId_t, void* context, int, char**) {
    radCtx_t& radio = rad_Of(context);
    radResp(radio, "Not implemented");
    radCode(radio, 1);
}

void radTestMem(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    if (argc != 2) {
        radResp(radio, "Usage: memtest <memtype> - 0:sdram 1:eeprom");
        radCode(radio, -1);
        return;
    }
    const int type = std::atoi(argv[1]);
    if (type == 0) {
        // No memory is tested here: the answer comes from the result already held in dspm, and
        // passes only with bit 0x40 set and a zero fail value. The code is 1 in both cases, so the
        // outcome is in the text alone.
        if ((radio.dspm->dspm_MemTestMode & 0x40) && radio.dspm->dspm_MemTestFail == 0)
            radResp(radio, "SDRAM Test Passed.");
        else
            radResp(radio, "SDRAM Test Failed (dspm_MemTestSize=%d dspm_MemTestFail=%d)", radio.dspm->dspm_MemTestSize, radio.dspm->dspm_MemTestFail);
        radCode(radio, 1);
        return;
    }
    if (type != 1) {
        radResp(radio, "Error memType=%d is invalid", type);
        radCode(radio, -1);
        return;
    }
    uint8_t saved[RAD_EEPROM_SIZE], pattern[RAD_EEPROM_SIZE], back[RAD_EEPROM_SIZE];
    if (eepromRead(*radio.hal, 0, RAD_EEPROM_SIZE, saved) != 0) {
        radResp(radio, "Error: couldn't save original EEPROM contents.");
        radCode(radio, -1);
        return;
    }
    // Mixing in i >> 3 makes the pattern differ from a plain count: offset 0 holds 1, offset 8
    // holds 9 ^ 1 = 8.
    for (uint32_t i = 0; i < RAD_EEPROM_SIZE; ++i)
        pattern[i] = static_cast<uint8_t>((i + 1) ^ (i >> 3));
    int rc = 1;
    // From this write until the restore below, the original contents exist only in saved. Failures
    // therefore set rc and fall through; an early return would leave the pattern in the EEPROM.
    if (eepromWrite(*radio.hal, 0, pattern, RAD_EEPROM_SIZE) != 0) {
        radResp(radio, "Error: Couldn't write EEPROM.");
        rc = -1;
    } else if (eepromRead(*radio.hal, 0, RAD_EEPROM_SIZE, back) != 0) {
        radResp(radio, "Error: couldn't read modified EEPROM contents.");
        rc = -1;
    } else {
        for (uint32_t i = 0; i < RAD_EEPROM_SIZE; ++i)
            if (back[i] != pattern[i]) {
                radResp(radio, "EEPROM verify failed at 0x%x, expected 0x%x got 0x%x", i, pattern[i], back[i]);
                rc = -1;
                break;
            }
    }
    // Runs after a failed write too, as part of the pattern may have been stored. A failed restore
    // turns even a good verify into -1, which is why the pass message waits until after it.
    if (eepromWrite(*radio.hal, 0, saved, RAD_EEPROM_SIZE) != 0) {
        radResp(radio, "Error: Couldn't restore EEPROM data.");
        rc = -1;
    }
    if (rc == 1)
        radResp(radio, "EEPROM Test Passed.");
    radCode(radio, rc);
}

void radTestEepromWrite(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    if (argc < 4) {
        radResp(radio, "eepromWrite <addr> <len> <data0> [data1] ...");
        radCode(radio, -1);
        return;
    }
    // Address, length and data are all hexadecimal, so sixteen bytes are announced as 10. In "10 2
    // ab cd" argc is 5, given is 2 and the lengths agree.
    const unsigned long addr = std::strtoul(argv[1], nullptr, 16), len = std::strtoul(argv[2], nullptr, 16);
    const unsigned long given = static_cast<unsigned long>(argc - 3);
    if (len != given) {
        radResp(radio, "Error: len=0x%lx, but 0x%lx data bytes specified", len, given);
        radCode(radio, -1);
        return;
    }
    if (len > RAD_EEPROM_SIZE || addr + len > RAD_EEPROM_SIZE) {
        radCode(radio, -1);
        return;
    }
    std::vector<uint8_t> data(len);
    // Only the low eight bits of each argument are kept: 1ff is written as ff.
    for (unsigned long k = 0; k < len; ++k)
        data[k] = static_cast<uint8_t>(std::strtoul(argv[3 + k], nullptr, 16));
    radCode(radio, eepromWrite(*radio.hal, static_cast<uint32_t>(addr), data.data(), static_cast<uint32_t>(len)) == 0 ? 1 : -1);
}

void radTestEepromRead(peComponentId_t, void* context, int argc, char** argv) {
    radCtx_t& radio = rad_Of(context);
    if (argc != 3) {
        radResp(radio, "eepromRead <addr> <len>");
        radCode(radio, -1);
        return;
    }
    const unsigned long addr = std::strtoul(argv[1], nullptr, 16), len = std::strtoul(argv[2], nullptr, 16);
    uint8_t buf[RAD_EEPROM_SIZE];
    if (len > RAD_EEPROM_SIZE || addr + len > RAD_EEPROM_SIZE ||
        eepromRead(*radio.hal, static_cast<uint32_t>(addr), static_cast<uint32_t>(len), buf) != 0) {
        radCode(radio, -1);
        return;
    }
    // Each byte goes out in a radResp of its own, and the final code follows the last one.
    for (unsigned long k = 0; k < len; ++k)
        radResp(radio, "%02x ", buf[k]);
    radCode(radio, 1);
}
