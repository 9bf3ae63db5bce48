/*
 * Runs the operator's test commands for the scheduler and reports what the test dwells measured.
 * smcMonAdd turns command words into a schedule, copies it into the engine's single test schedule
 * and adds it. attachReport hooks the end-of-dwell list, so smcTestReport later prints the peaks
 * of the chosen bin window and passes the bins to the display. smcMonMax moves that window, while
 * the smc sub-commands change gain, scaling, calibration and the armed capture read by the two
 * capture callbacks. Shared state sits in engine.cmd, and the test schedule may be refilled only
 * once its release callback has run.
 */
#include "sensor/src/smc/smc2_cmd.h"

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/smc/dspm_show.h"
#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_class.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_eod.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc_engine.h"
#include "sensor/src/smc/smc_fmt.h"
#include "sensor/src/smc/smc_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

constexpr peComponentId_t kL2 = SMC_L2_COMP;
constexpr uint32_t kDisplayMsg = 0x200;
constexpr uint32_t kDisplayLen = 1112;


// ---------------------------------------------------------------------------------------------
// Answers.

void resp(smcEngine_t& engine, const char* text)
{
    const smc2cmdIf_t& smc2cmd_env = engine.If.cmd;
    if (smc2cmd_env.resp)
        smc2cmd_env.resp(text);
    else
        deCmdResp(kL2, text);
}

void respf(smcEngine_t& engine, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void respf(smcEngine_t& engine, const char* fmt, ...)
{
    // Longer answers are cut to 255 characters by vsnprintf, not split over several lines.
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    resp(engine, line);
}

void code(smcEngine_t& engine, int32_t c)
{
    const smc2cmdIf_t& smc2cmd_env = engine.If.cmd;
    if (smc2cmd_env.code)
        smc2cmd_env.code(c);
    else
        deCmdCode(kL2, c);
}

// Divides with halves rounded away from zero: 3/2 gives 2 and -3/2 gives -2, where plain integer
// division would give 1 and -1. A zero divisor yields 0, and a negative one has its sign moved to
// the dividend first, so the b / 2 term rounds the right way.
int32_t roundDiv(int64_t a, int64_t b)
{
    if (b == 0)
        return 0;
    if (b < 0)
        a = -a, b = -b;
    int64_t q = a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
    return (int32_t)q;
}

// Parses a whole decimal (or, with base 16, hex) number; false when the text is not one.
bool number(const char* s, long* out, int base = 10)
{
    if (!s || !*s)
        return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, base);
    // strtol stops at the first character it can't use, so "12x" leaves end on the x and is
    // refused instead of being read as 12.
    if (*end)
        return false;
    *out = v;
    return true;
}

// Looks for the schedule by address on the active list under the lock. The argument is compared
// but not dereferenced, so null just gives false. The answer describes the moment of the call, as
// the lock is dropped before returning.
bool schedActive(smcEngine_t& engine, const smc1sched_t* sch)
{
    smcCB_t& smcCB = engine.smcCB;
    int sr = wrap_Lock(*engine.If.hal, "smc2cmd_Active");
    bool found = false;
    for (smc1sched_t* s = smcCB.Active; s && !found; s = s->next)
        found = s == sch;
    wrap_Unlock(*engine.If.hal, sr);
    return found;
}

// Bin frequency of a schedule, kHz.
int32_t binFreq(const smc1sched_t* s, int32_t bin)
{
    // F / G is the bin spacing. With SampleRate 1024 and DecRate 1, F is 128000 and G is 128, so
    // bins lie 1000 kHz apart and bin 3 is LBE + 3000. Keeping the fraction until roundDiv stops
    // the error from growing with the bin number. smcMonMax inverts the same ratio, so the two
    // must change together.
    const int64_t F = (int64_t)s->radio->SampleRate * 125, G = (int64_t)s->DecRate * 128;
    return (int32_t)(s->LBE + roundDiv(bin * F, G));
}

void listSchedules(smcEngine_t& engine)
{
    smcCB_t& smcCB = engine.smcCB;
    // The lock stays held while the answers go out, because s->next is read after each of them.
    int sr = wrap_Lock(*engine.If.hal, "smcMonMax");
    for (smc1sched_t* s = smcCB.Active; s; s = s->next)
        respf(engine, "MON: %d-%d", (int)s->LBE, (int)s->RBE);
    wrap_Unlock(*engine.If.hal, sr);
}

// Attaches the peak report to a schedule's end-of-dwell list.
void attachReport(smcEngine_t& engine, smc1sched_t* s)
{
    smc2eod_t& peakEod = engine.cmd.peakEod;
    smc2eod_regDel(&peakEod);
    peakEod.Sch = s->sch ? s->sch : s;
    peakEod.Mask = smc2eod_Last;
    peakEod.Cb = [](smc2eod_t*, smc0dwell_t* d) { smcTestReport(d); };
    smc2eod_regAdd(&peakEod);
    engine.cmd.smc_PeakWin.Sch = s;
}

// Returns the first active schedule that has both the statistics flag and a bin array, or null
// when there is none. Both are tested because the callers go on to use the bins.
smc1sched_t* firstStats(smcEngine_t& engine)
{
    smcCB_t& smcCB = engine.smcCB;
    int sr = wrap_Lock(*engine.If.hal, "smcMonMax");
    smc1sched_t* found = nullptr;
    for (smc1sched_t* s = smcCB.Active; s && !found; s = s->next)
        if ((s->Flags & smc1sched_flag_Stats) && s->BinStats)
            found = s;
    wrap_Unlock(*engine.If.hal, sr);
    return found;
}

// Release callback of the test schedule. Until it has run, smcMonAdd refuses to fill smc_TestSched
// again, because the scheduler may still be using that storage after a cancel.
void testRelease(smcEngine_t& engine, smc1sched_t*)
{
    engine.cmd.testReleased = true;
}

// Gives back the reference that smcTestReport took on a raw-capture dwell. Clearing the pointer
// makes a second call harmless and lets the next capture be held.
void releaseHeld(smcEngine_t& engine)
{
    if (engine.cmd.heldDwell) {
        smc1sched_DwellFree(engine.cmd.heldDwell);
        engine.cmd.heldDwell = nullptr;
    }
}

// Run of bins around `peak` whose value stays within `limit` below the peak's.
template <typename Get>
int runWidth(int first, int count, int peak, int32_t limit, Get get)
{
    const int32_t floor = get(peak) - limit;
    int lo = peak, hi = peak;
    while (lo > first && get(lo - 1) >= floor)
        lo--;
    while (hi < first + count - 1 && get(hi + 1) >= floor)
        hi++;
    return hi - lo + 1;
}

// ---------------------------------------------------------------------------------------------
// Display record for the test-result receiver.

uint8_t powerByte(smcEngine_t& engine, int32_t level)
{
    int32_t v = roundDiv((int64_t)(level + engine.cmd.smc_ScaleOffset) * engine.cmd.smc_ScaleMul, 128);
    return (uint8_t)(int8_t)(v < -128 ? -128 : (v > 0 ? 0 : v));
}

// Builds one display record from the schedule's bins and sends it to the registered display
// component; with none registered it does nothing. Whatever the number of bins, the record has 256
// entries: fewer bins are centred and padded, more are grouped by maximum.
void sendDisplay(smcEngine_t& engine, const smc1sched_t* s, const smc0dwell_t* d)
{
    if (!engine.demux.smc2_DisplayComp)
        return;
    void* data = nullptr;
    peMsgHandle_t m = peMsgAlloc(kDisplayMsg, kDisplayLen, kL2, &data);
    if (!m) {
        // A failed allocation drops this record and counts it; the next report tries again with
        // fresh values.
        engine.demux.smc2_Cnt.NoBuf++;
        return;
    }
    auto* rec = static_cast<uint8_t*>(data);
    // Clears the whole record first, since only some of the header fields and the entries are
    // written below.
    std::memset(rec, 0, kDisplayLen);
    // Stores the high byte first, whatever the byte order of the processor.
    auto put16 = [&](int at, uint16_t v) {
        rec[at] = (uint8_t)(v >> 8);
        rec[at + 1] = (uint8_t)v;
    };
    put16(0, kDisplayLen);
    put16(2, 46);
    put16(4, 11);
    // The sequence number advances only when a message was obtained, so a dropped record leaves no
    // gap in it.
    put16(28, ++engine.cmd.displaySeq);
    put16(30, 1);
    // 256 entries of four bytes starting at offset 76 end at 1100, inside the 1112 bytes
    // allocated. Changing the entry size or count means checking kDisplayLen as well.
    uint8_t* e = rec + 76;
    const int n = s->nBins;
    // A negative duty multiplier isn't used as a factor: it switches the record from power levels
    // to duty bars.
    const bool bars = engine.cmd.smc_ScaleDutyMul < 0;
    auto entry = [&](int i, int32_t avg, int32_t mx, int32_t duty) {
        uint8_t* p = e + 4 * i;
        if (bars) {
            // Rounds up, so a duty of 1 still shows as 1. A duty of 128 gives 50, stored as 50 +
            // 0x88 = 0xBA, and values over 100 are held at 100.
            int32_t bar = (duty * 100 + 255) / 256;
            p[0] = p[1] = (uint8_t)((bar > 100 ? 100 : bar) + 0x88);
            p[2] = 0;
        } else {
            p[0] = powerByte(engine, avg);
            p[1] = powerByte(engine, mx);
            int32_t v = (duty * engine.cmd.smc_ScaleDutyMul + 127) / 128;
            p[2] = (uint8_t)(v > 200 ? 200 : (v < 0 ? 0 : v));
        }
        p[3] = 0;
    };
    if (n <= 256) {
        // Centres the bins: 256 bins start at entry 0, 255 at entry 1, and a single bin lands on
        // entry 128.
        const int before = (257 - n) / 2;
        for (int i = 0; i < 256; i++) {
            // Entries outside the bins get 0x80, which is -128 as a signed byte, the lowest value
            // powerByte can return.
            e[4 * i] = e[4 * i + 1] = 0x80;
        }
        for (int b = 0; b < n; b++) {
            const halsStResult_t& r = s->BinStats[b];
            entry(before + b, r.Level, r.MaxLevel, r.Duty);
        }
        if (bars) {
            // In bar mode the second byte of the last two entries carries the pulse count,
            // replacing anything a bin wrote there.
            e[4 * 254 + 1] = e[4 * 255 + 1] = (uint8_t)((d ? d->nPulses : 0) + 0x92);
        }
    } else {
        // Each entry shows the maximum over k bins, k being n / 256 rounded up. As 256 * k usually
        // exceeds n, rem spreads the surplus by letting some neighbouring groups share a bin. For
        // n = 300, k is 2 and the surplus 212: the groups begin 0-1, 1-2, 2-3, and after 256
        // entries start has advanced 512 - 212 = 300, exactly the bin count. The surplus is below
        // 256, so one step back per entry is enough.
        const int k = (n + 255) / 256;
        int rem = 255;
        int start = 0;
        for (int i = 0; i < 256; i++) {
            int32_t avg = -32768, mx = -32768, duty = 0;
            for (int b = start; b < start + k && b < n; b++) {
                const halsStResult_t& r = s->BinStats[b];
                avg = r.Level > avg ? r.Level : avg;
                mx = r.MaxLevel > mx ? r.MaxLevel : mx;
                duty = r.Duty > duty ? r.Duty : duty;
            }
            entry(i, avg, mx, duty);
            rem += 256 * k - n;
            start += k;
            if (rem > 255) {
                rem -= 256;
                start--;
            }
        }
    }
    peMsgSend(m, engine.demux.smc2_DisplayComp);
}

// ---------------------------------------------------------------------------------------------
// Option parsing of smcMonAdd.

// "sweep[@dwell]" in ms; false when the word is not one.
bool sweepWord(const char* w, long* sweep, long* dwell)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", w);
    char* at = std::strchr(buf, '@');
    if (at)
        *at = 0;
    long sv;
    if (!number(buf, &sv))
        return false;
    *sweep = sv;
    if (at) {
        long dv;
        if (!number(at + 1, &dv))
            return false;
        *dwell = dv;
    }
    return true;
}

void monAddUsage(smcEngine_t& engine, const char* name)
{
    respf(engine, "usage: %s freq[:freq[F]] [sweep[@dwell]*2] [wWin] [dDec] [bBitPerSym] [aAnt] [CL]", name);
    // Also lists the tuning range of each registered radio, asking by index until smc1reg_Get
    // returns null.
    for (int i = 0;; i++) {
        smc1reg_t* r = smc1reg_Get(engine, i);
        if (!r)
            break;
        respf(engine, "* Freq=%d:%d", (int)(r->TuneLBE / 1000), (int)(r->TuneRBE / 1000));
    }
}

// ---------------------------------------------------------------------------------------------
// smc sub-commands.

void smcUsage(smcEngine_t& engine)
{
    static const char* const lines[] = {
        "smc gain [-1=AGC Manual]",
        "smc scale off mul dutyMul | auto",
        "smc sb [cnt] [Dfreg[:freq]] [Iinst[F]] [Ttmpl[F]] [Ltime] [P] [debug]",
        "smc pools",
        "smc class",
        "smc cal [flags] [offset] [width]",
        "smc spur",
        "smc slip",
        "smc burst use period",
    };
    for (const char* l : lines)
        resp(engine, l);
}

void cmdSlip(smcEngine_t& engine)
{
    smcCB_t& smcCB = engine.smcCB;
    respf(engine, "Total Slip=%d", (int)smcCB.Slip);
    const smc2slip_t* sl = smc2_SlipRings(engine);
    if (!sl)
        return;
    static const int scales[4] = {1, 8, 64, 512};
    for (int k = 0; k < 4; k++) {
        char line[160];
        // Each ring holds eight samples, and ring k advances once every scales[k] periods. At
        // Period 100 the positions are 4, 4, 1 and 0. With pos 4 the first increment is Ring[6] -
        // Ring[5] and the last is Ring[4] - Ring[3], so seven are printed.
        int pos = (int)((sl->Period / (uint32_t)scales[k]) & 7);
        int n = std::snprintf(line, sizeof line, "[%03d,%03d]", pos, scales[k]);
        // Increments between successive samples, oldest first; the newest sits at pos.
        for (int i = 1; i < 8 && n < (int)sizeof line; i++) {
            int a = (pos + i) & 7, b = (pos + i + 1) & 7;
            int64_t inc = (int64_t)sl->Ring[k][b] - (int64_t)sl->Ring[k][a];
            // snprintf returns the length it wanted to write, which may exceed the space left. The
            // loop's test of n against the buffer size keeps the unsigned remainder from wrapping.
            n += std::snprintf(line + n, sizeof line - n, " %7d", (int)inc);
        }
        resp(engine, line);
    }
}

// Sets one of two exclusive modes, or only prints the current one when no value is given. "*L"
// stores a manual level for the test schedule and sets the start and end gains to -1; a plain
// number sets those gains and clears the manual level. testManGain keeps the level so that
// smcMonAdd can apply it to schedules added later.
void cmdGain(smcEngine_t& engine, int argc, char** argv)
{
    halCtx_t* hal = engine.If.hal;
    smc1sched_t& smc_TestSched = engine.cmd.smc_TestSched;
    if (argc >= 3 && argv[2][0] == '*') {
        long l;
        // The limit of 255 keeps the scaled value within int16_t: 255 * 128 is 32640, while 256 *
        // 128 would already be 32768.
        if (number(argv[2] + 1, &l) && l >= -255 && l <= 255) {
            engine.cmd.testManGain = (int16_t)(l * 128);
            smc_TestSched.ManGain = engine.cmd.testManGain;
            hal->wrap.gainStart = hal->wrap.gainEnd = -1;
        }
    } else if (argc >= 3) {
        long a, b;
        if (number(argv[2], &a)) {
            b = a;
            // The end gain is optional; if it is absent or unreadable, b keeps the start value.
            if (argc >= 4)
                number(argv[3], &b);
            hal->wrap.gainStart = (int16_t)a;
            hal->wrap.gainEnd = (int16_t)b;
            engine.cmd.testManGain = SMC_LEVEL_NOT_SET;
            smc_TestSched.ManGain = SMC_LEVEL_NOT_SET;
        }
    }
    if (engine.cmd.testManGain != SMC_LEVEL_NOT_SET && hal->wrap.gainStart == -1)
        respf(engine, "Gain = *%d", engine.cmd.testManGain / 128);
    else
        respf(engine, "Gain = %d : %d", hal->wrap.gainStart, hal->wrap.gainEnd);
}

void cmdBurst(smcEngine_t& engine, int argc, char** argv)
{
    smcCB_t& smcCB = engine.smcCB;
    long use, per;
    if (argc >= 4 && number(argv[2], &use) && number(argv[3], &per) && use >= 0 && per >= 0) {
        // Both values change under one lock, so code that takes the lock can't see a new use with
        // an old period. Times are entered in milliseconds and stored as ticks.
        int sr = wrap_Lock(*engine.If.hal, "smc burst");
        smcCB.BurstUse = hals0tmr_UsToTicks(*engine.If.hal, (uint32_t)use * 1000u);
        smcCB.BurstPeriod = hals0tmr_UsToTicks(*engine.If.hal, (uint32_t)per * 1000u);
        wrap_Unlock(*engine.If.hal, sr);
    }
    respf(engine, "Burst = %d : %d", (int)(hals0tmr_TicksToUs(*engine.If.hal, smcCB.BurstUse) / 1000),
          (int)(hals0tmr_TicksToUs(*engine.If.hal, smcCB.BurstPeriod) / 1000));
}

void cmdScale(smcEngine_t& engine, int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[2], "auto") == 0) {
        const smc1sched_t* s = &engine.cmd.smc_TestSched;
        if (schedActive(engine, s) && s->BinStats && s->nBins > 0) {
            // Fits the scale to the present bins, with a margin of six whole units above the
            // highest maximum and about six below the lowest average. For hi = -2560 and lo =
            // -5120 the offset is 1792, the range 20 and the multiplier 128 / 32 = 4; powerByte
            // then gives -24 and -104. For ranges above 116 the division yields 0, so the
            // multiplier is raised to 1.
            int32_t hi = -32768, lo = 32767;
            for (int b = 0; b < s->nBins; b++) {
                hi = s->BinStats[b].MaxLevel > hi ? s->BinStats[b].MaxLevel : hi;
                lo = s->BinStats[b].Level < lo ? s->BinStats[b].Level : lo;
            }
            engine.cmd.smc_ScaleOffset = -(hi + 6 * 128);
            int32_t range = roundDiv(hi - lo, 128);
            int32_t mul = 128 / (range + 12 > 0 ? range + 12 : 1);
            engine.cmd.smc_ScaleMul = mul < 1 ? 1 : mul;
        }
    } else if (argc >= 5) {
        long off, mul, dmul;
        // All three numbers must parse before any is stored, so a typing error can't leave a
        // half-changed scale. The offset is entered in whole units and kept in 1/128 steps.
        if (number(argv[2], &off) && number(argv[3], &mul) && number(argv[4], &dmul)) {
            engine.cmd.smc_ScaleOffset = (int32_t)(off * 128);
            engine.cmd.smc_ScaleMul = (int32_t)mul;
            engine.cmd.smc_ScaleDutyMul = (int32_t)dmul;
        }
    }
    respf(engine, "(Scale%+d)*%d Duty*%d", roundDiv(engine.cmd.smc_ScaleOffset, 128), engine.cmd.smc_ScaleMul, engine.cmd.smc_ScaleDutyMul);
}

// Collects the words in a local record and stores it only when each of them was understood. Select
// bits steer the capture code: 0x01 takes one pulse, 0x02 the whole dwell, 0x04 moves the work to
// smcSbTestTrigger, and 0x08 looks for pulses with no transmitter or template. With no words at
// all, one capture is armed over the full frequency range.
bool cmdSb(smcEngine_t& engine, int argc, char** argv)
{
    smcSbTest_t t{};
    t.Count = 1;
    t.Lo = 0;
    t.Hi = 0xFFFFFFFFu;
    for (int i = 2; i < argc; i++) {
        const char* w = argv[i];
        long v;
        // A bare number up to 255 is the capture count, and 0 disarms the test. A larger number
        // matches none of the later forms and makes the command fail.
        if (number(w, &v) && v >= 0 && v <= 255) {
            t.Count = (uint8_t)v;
        } else if (w[0] == 'D') {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s", w + 1);
            char* colon = std::strchr(buf, ':');
            if (colon)
                *colon = 0;
            long lo, hi;
            if (!number(buf, &lo) || lo < 0)
                return false;
            // A single frequency gives equal limits, so only dwells centred exactly there qualify:
            // "D5500" becomes 5500000:5500000.
            hi = lo;
            if (colon && (!number(colon + 1, &hi) || hi < lo))
                return false;
            t.Lo = (uint32_t)lo * 1000u;
            t.Hi = (uint32_t)hi * 1000u;
        } else if (w[0] == 'I' || w[0] == 'T') {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s", w + 1);
            size_t n = std::strlen(buf);
            // A trailing F asks for the whole dwell: "I12F" sets Inst 12 with bit 0x02, "I12" the
            // same with 0x01. If different words set both bits, startCapture lets the whole dwell
            // win.
            bool whole = n > 0 && buf[n - 1] == 'F';
            if (whole)
                buf[n - 1] = 0;
            if (!number(buf, &v) || v < 0)
                return false;
            (w[0] == 'I' ? t.Inst : t.Tmpl) = (uint32_t)v;
            t.Select |= whole ? 0x02 : 0x01;
        } else if (w[0] == 'L') {
            if (!number(w + 1, &v) || v < 0)
                return false;
            t.Length = hals0tmr_UsToTicks(*engine.If.hal, (uint32_t)v);
        } else if (std::strcmp(w, "P") == 0) {
            t.Select |= 0x04;
        } else if (std::strcmp(w, "U") == 0) {
            t.Select |= 0x08 | 0x01;
        } else if (std::strcmp(w, "UF") == 0) {
            t.Select |= 0x08 | 0x02;
        } else if (std::strcmp(w, "debug") != 0) {
            return false;
        }
    }
    engine.cmd.smc_SbTest = t;
    respf(engine, "SB: Cnt=%d F=%d:%d I=%d T=%d L=%d S=%02X", t.Count, (int)(t.Lo / 1000), (int)(t.Hi / 1000), (int)t.Inst,
          (int)t.Tmpl, (int)hals0tmr_TicksToUs(*engine.If.hal, t.Length), t.Select);
    return true;
}

void cmdPools(smcEngine_t& engine)
{
    // One lock covers the entire dump, so the pool, dspm and schedule listings describe the same
    // moment for code that honours the lock.
    int sr = wrap_Lock(*engine.If.hal, "smc.pools");
    smc0pool_Show(*engine.If.hal);
    smc0pool_ShowFails(*engine.If.hal);
    if (engine.If.dspm)
        dspm_Dump(*engine.If.dspm);
    dspm_ShowSched(engine, hals0tmr_Now(*engine.If.hal));
    wrap_Unlock(*engine.If.hal, sr);
}

void cmdClass(smcEngine_t& engine)
{
    class_xgrp_t*& smc2plist_GrpHead = engine.plist.smc2plist_GrpHead;
    char t[SMC_FMT_LEN];
    // Walks each group and then its members through memLink. The time shown is the span from first
    // to last sighting, and 0 when LastSeen isn't later, which avoids a wrapped difference.
    for (class_xgrp_t* g = smc2plist_GrpHead; g; g = g->next) {
        respf(engine, "XGRP %d %s", g->InstID, g->Name ? g->Name : "");
        for (class_xmit_t* x = g->First; x; x = x->memLink)
            respf(engine, "   XMIT %d %s", (int)x->InstID,
                  smcFmtTime(*engine.If.hal, x->LastSeen > x->FirstSeen ? x->LastSeen - x->FirstSeen : 0, t));
    }
}

// The calibration flags are the debug flags the chip blocks and the dwell statistics read.
void setCalFlags(smcEngine_t& engine, uint8_t flags)
{
    engine.cmd.smc_CalFlags = flags;
    // Any nonzero flag value also sets SpurOff. The copies are written together here, so go
    // through this function instead of changing smc_CalFlags alone.
    engine.smcCB.SpurOff = flags != 0;
    engine.If.dwell->st.debugFlags = flags;
    engine.If.blocks->debugFlags = flags;
}

void cmdCal(smcEngine_t& engine, int argc, char** argv)
{
    halsStCal_t& hals_Cal = engine.If.dwell->st.hals_Cal;
    long v;
    // The three values are independent: one that doesn't parse keeps its old setting and the
    // others still apply. The casts keep the low byte only, so 256 is stored as 0.
    if (argc >= 3 && number(argv[2], &v))
        setCalFlags(engine, (uint8_t)v);
    if (argc >= 4 && number(argv[3], &v))
        hals_Cal.BinOffset = (uint8_t)v;
    if (argc >= 5 && number(argv[4], &v))
        hals_Cal.BinWidth = (uint8_t)v;
    respf(engine, "Cal = %d %d %d", engine.cmd.smc_CalFlags, hals_Cal.BinOffset, hals_Cal.BinWidth);
}

// Dumps samples of the held raw-capture dwell's two snapshot buffers.
void cmdLabView(smcEngine_t& engine, int argc, char** argv)
{
    if (argc < 3) {
        resp(engine, "smc labView [*]i:n");
        return;
    }
    const char* w = argv[2];
    bool release = *w == '*';
    if (release)
        w++;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", w);
    char* colon = std::strchr(buf, ':');
    long first = 0, n = 0;
    // The comma expression cuts the text at the colon before the first half is parsed; otherwise
    // number() would stop at the colon and refuse it.
    if (!colon || (*colon = 0, !number(buf, &first)) || !number(colon + 1, &n) || first < 0 || n < 0) {
        resp(engine, "smc labView [*]i:n");
        return;
    }
    if (!engine.cmd.heldDwell) {
        resp(engine, "No dwell held");
        return;
    }
    for (int c = 0; c < 2; c++) {
        const smc0blk_t* blk = engine.cmd.heldDwell->Sb[c];
        if (!blk)
            continue;
        // Samples are packed at 24 bits each, so 3 bytes per sample. The requested count is then
        // trimmed to what the buffer holds, and a start beyond the end prints nothing.
        const long have = (long)((uint64_t)blk->Size * 8 / 24);
        long cnt = first >= have ? 0 : (n < have - first ? n : have - first);
        char out[2048];
        int len = 0;
        const char* prefix = c == 0 ? "iqA " : "iqB ";
        // Sends the line only if something follows the prefix, then begins a new one. This is why
        // an empty range gives no answer line and why the last call is needed for the remainder.
        auto flush = [&]() {
            if (len > (int)std::strlen(prefix)) {
                out[len++] = '\n';
                out[len] = 0;
                resp(engine, out);
            }
            len = std::snprintf(out, sizeof out, "%s", prefix);
        };
        len = std::snprintf(out, sizeof out, "%s", prefix);
        uint32_t words[1024];
        uint32_t base = 0, have32 = 0;  // words[] holds words [base, base + have32)
        for (long i = first; i < first + cnt; i++) {
            const uint64_t bit = (uint64_t)i * 24;
            const uint32_t w0 = (uint32_t)(bit / 32);
            // A sample can straddle two 32-bit words: sample 1 starts at bit 24 and needs words 0
            // and 1. The block is therefore read again when either word lies outside it. have32
            // starts at 0, which forces the first read.
            if (w0 < base || w0 + 1 >= base + have32) {
                base = w0;
                have32 = 1024;
                const uint32_t total = blk->Size / 4;
                if (base + have32 > total)
                    have32 = total - base;
                hals0misc_ReadChipMem(*engine.If.hal, words, blk->Addr + 4 * base, (int32_t)have32);
            }
            uint64_t pair = words[w0 - base];
            if (w0 + 1 < base + have32)
                pair |= (uint64_t)words[w0 + 1 - base] << 32;
            const uint32_t s = (uint32_t)(pair >> (bit % 32)) & 0xFFFFFF;
            // Six digits are about to be added, and flush() needs two more places for the newline
            // and the terminator.
            if (len + 8 >= (int)sizeof out - 1)
                flush();
            // The low 12 bits are printed first, so 0x123456 comes out as 456123.
            len += std::snprintf(out + len, sizeof out - len, "%03X%03X", s & 0xFFF, s >> 12);
        }
        flush();
    }
    // The dwell is given up only after both buffers were dumped; without the "*" it stays held and
    // can be read again.
    if (release)
        releaseHeld(engine);
}

const deCmdEntry_t cmdTable[] = {
    {"smcMonAdd", smcMonAdd, "Add monitor Band", 0},
    {"smcMonMax", smcMonMax, "Find Peaks", 0},
    {"smc", smcCmd, "smc testing", 0},
};

// Capture of one pulse or the whole dwell by the armed test capture; true when one started.
bool startCapture(smcEngine_t& engine, smc0dwell_t* d, int pulse)
{
    smcSbTest_t& smc_SbTest = engine.cmd.smc_SbTest;
    const smc2monIf_t& smc2mon_hooks = engine.If.mon;
    void* cap = nullptr;
    const smcSbTest_t& t = smc_SbTest;
    if (pulse < 0 || (t.Select & 0x02)) {
        if (t.Length && smc2mon_hooks.capture)
            cap = smc2mon_hooks.capture(d, 0, (int32_t)t.Length, "TestCap");
        else if (smc2mon_hooks.captureDwell)
            cap = smc2mon_hooks.captureDwell(d, nullptr, "TestCap");
    } else {
        const pdPulse_t& p = d->Pulses[pulse];
        // The cut-out form is used only when the requested length is shorter than the pulse;
        // otherwise the pulse is taken complete.
        if (t.Length && t.Length < p.Dur && smc2mon_hooks.capture) {
            // Starts 1024 ticks ahead of the pulse so that its leading edge is included: a pulse
            // 5000 ticks into the dwell is captured from 3976.
            int64_t at = (int64_t)(p.Tstmp - d->Start) - 1024;
            cap = smc2mon_hooks.capture(d, (int32_t)at, (int32_t)t.Length, "TestCap");
        } else if (smc2mon_hooks.capturePulse) {
            cap = smc2mon_hooks.capturePulse(d, pulse, "TestCap");
        }
    }
    // A capture that didn't start leaves Count untouched, so a later dwell gets another chance.
    if (!cap)
        return false;
    if (smc_SbTest.Count)
        smc_SbTest.Count--;
    return true;
}

enum class MonAddFault { none, usage, error };

// The words of "smc monAdd" besides the target, with their defaults.
struct MonAddWords {
    // Negative values mean "not given" and are replaced in monAddSettings, as are dec 0, which
    // selects the radio's default, and bps -1, which takes the filter's resolution.
    long sweep[2] = {1000, -1}, dwell[2] = {25, -1}; // longest and shortest, ms
    int nSweep = 0;
    long dec = 0, bps = -1, win = 0, ant = 0xFF;
    bool second = false, labView = false;
    long labSamples = 0;
};

// The target word: "labView N" or a frequency, a range, an ordered range ("F").
MonAddFault monAddTarget(smcEngine_t& engine, int argc, char** argv, smc1sched_t& s, MonAddWords& a)
{
    const char* f = argv[1];
    if (std::strcmp(f, "labView") == 0) {
        a.labView = true;
        if (argc < 3 || !number(argv[2], &a.labSamples) || a.labSamples < 0)
            return MonAddFault::usage;
        s.radio = smc1reg_Get(engine, 0);
        if (!s.radio)
            return MonAddFault::error;
        // Replaces the flags preset by smcMonAdd instead of adding to them. Option words are
        // parsed afterwards and can still alter the result.
        s.Flags = 0xAA;
        s.LBE = s.RBE = s.radio->LBE;
        a.bps = 12;
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", f);
        size_t n = std::strlen(buf);
        bool ordered = n > 0 && buf[n - 1] == 'F';
        if (ordered)
            buf[--n] = 0;
        char* colon = std::strchr(buf, ':');
        if (colon)
            *colon = 0;
        long f1, f2;
        // Refuses zero or negative frequencies, reversed ranges, and a trailing F without a range.
        // "5500" gives a fixed schedule, "5500:5600" a random one, and "5500:5600F" sets neither
        // flag.
        if (!number(buf, &f1) || f1 <= 0 || (colon && (!number(colon + 1, &f2) || f2 < f1)) || (ordered && !colon))
            return MonAddFault::usage;
        s.LBE = (uint32_t)f1 * 1000u;
        s.RBE = colon ? (uint32_t)f2 * 1000u : s.LBE;
        if (!colon)
            s.Flags |= smc1sched_flag_Fixed;
        else if (!ordered)
            s.Flags |= smc1sched_flag_Random;
        // The lower edge alone selects the radio; the finished schedule is checked later in
        // smcMonAdd.
        s.radio = smc1reg_Find(engine, s.LBE);
        if (!s.radio)
            return MonAddFault::error;
    }
    return MonAddFault::none;
}

MonAddFault monAddOptions(int argc, char** argv, smc1sched_t& s, MonAddWords& a)
{
    // In labView mode argv[2] is the sample count already read by monAddTarget, so the options
    // start one word later.
    for (int i = a.labView ? 3 : 2; i < argc; i++) {
        const char* w = argv[i];
        long v;
        if (w[0] >= '0' && w[0] <= '9') {
            if (a.nSweep >= 2 || !sweepWord(w, &a.sweep[a.nSweep], &a.dwell[a.nSweep]))
                return MonAddFault::usage;
            a.nSweep++;
        } else if (w[0] == 'w' && number(w + 1, &v)) {
            a.win = v;
        } else if (w[0] == 'd' && number(w + 1, &v)) {
            a.dec = v;
        } else if (w[0] == 'b' && number(w + 1, &v)) {
            a.bps = v;
        } else if (w[0] == 'a' && number(w + 1, &v)) {
            a.ant = v;
        } else if (w[0] == 'Q' && number(w + 1, &v, 16)) {
            // Toggles flags from a hex mask, so the effect depends on the flags set so far,
            // including those changed by earlier words.
            s.Flags ^= (uint32_t)v;
        } else if (std::strspn(w, "CLM") == std::strlen(w)) {
            for (const char* c = w; *c; c++) {
                if (*c == 'C')
                    s.Flags &= ~smc1sched_flag_Class;
                else if (*c == 'L')
                    s.Flags |= smc1sched_flag_Long;
                else
                    a.second = true;
            }
        } else {
            return MonAddFault::usage;
        }
    }
    return MonAddFault::none;
}

// Decimation, resolution, window, antenna, sweep and dwell times from the words.
void monAddSettings(const halCtx_t& hal, const MonAddWords& a, smc1sched_t& s)
{
    const smc1reg_t* r = s.radio;
    long dec = a.dec;
    // DecFilt is indexed from zero, so "d4" looks at entry 3. A rate outside 1 to 8, or one
    // without a filter, quietly falls back to the radio's default.
    if (dec < 1 || dec > 8 || !r->DecFilt[dec - 1])
        dec = r->DefDec;
    s.DecRate = (uint8_t)dec;
    const uint8_t filterBps = dec >= 1 && dec <= 8 && r->DecFilt[dec - 1] ? r->DecFilt[dec - 1]->Bps : 0;
    s.Bps = (uint8_t)(a.bps >= 0 ? a.bps : filterBps);
    if (a.second)
        s.Bps2 = a.labView ? 12 : s.Bps;
    s.Window = (uint8_t)(a.win >= 0 && a.win <= 4 ? a.win : 0);
    s.Antenna = (uint8_t)a.ant;
    long sweep[2] = {a.sweep[0], a.sweep[1]}, dwell[2] = {a.dwell[0], a.dwell[1]};
    // With fewer than two sweep words the shortest times equal the longest. For "1000@25 200" the
    // second dwell is still -1 here and is set to 25 below.
    if (a.nSweep < 2) {
        sweep[1] = sweep[0];
        dwell[1] = dwell[0];
    }
    if (dwell[0] < 0)
        dwell[0] = 25;
    if (dwell[1] < 0)
        dwell[1] = dwell[0];
    s.MaxSweep = (uint32_t)sweep[0] * 1000u;
    s.MinSweep = (uint32_t)sweep[1] * 1000u;
    if (a.labView) {
        // Turns a sample count into a dwell time, with eight spare samples and eight spare ticks.
        // With fftMult 2, fftDiv 1, decimation 1 and 1000 samples this is 2 * 1008 + 8 = 2024. A
        // zero fftDiv counts as 1 to avoid dividing by zero.
        s.DwellTime = (uint32_t)((uint64_t)r->fftMult * (a.labSamples + 8) * dec / (r->fftDiv ? r->fftDiv : 1) + 8);
        s.ShortDwellTime = s.DwellTime;
    } else {
        s.DwellTime = hals0tmr_UsToTicks(hal, (uint32_t)dwell[0] * 1000u);
        s.ShortDwellTime = hals0tmr_UsToTicks(hal, (uint32_t)dwell[1] * 1000u);
    }
}

} // namespace

// =================================================================================================

void smc2cmd_Register(peComponentId_t compId) { deCmdRegister(compId, cmdTable, sizeof cmdTable); }

void smc2cmd_Dispatch(peComponentId_t compId, void* context, peMsgHandle_t hMsg)
{
    // The 3 is the number of rows in cmdTable and has to follow when a row is added.
    deCmdDispatch(compId, context, hMsg, cmdTable, 3);
}

// Works as a toggle: if the test schedule is running, any call cancels it, answers "Closed" and
// ignores its arguments. Otherwise the words fill a local schedule, which is copied into
// smc_TestSched only after it has passed the check, so bad input leaves the stored one unchanged.
// A held raw-capture dwell is released in either case.
void smcMonAdd(peComponentId_t, void* context, int argc, char** argv)
{
    smcEngine_t& engine = smc_EngineOf(context);
    smcPeakWin_t& smc_PeakWin = engine.cmd.smc_PeakWin;
    smc1sched_t& smc_TestSched = engine.cmd.smc_TestSched;
    releaseHeld(engine);
    if (schedActive(engine, &smc_TestSched)) {
        smc1sched_Cancel(engine, &smc_TestSched);
        resp(engine, "Closed");
        code(engine, 0);
        return;
    }
    if (argc < 2) {
        monAddUsage(engine, argv[0]);
        code(engine, -1);
        return;
    }
    // The schedule is off the active list but its release callback hasn't run yet, so overwriting
    // its storage now could disturb the scheduler.
    if (!engine.cmd.testReleased) {
        resp(engine, "Error");
        code(engine, -1);
        return;
    }
    smc1sched_t s{};
    s.Flags = 0xA6C;
    s.Resolution = 1000;
    s.Antenna = 0xFF;
    s.RefLevel = s.RerThresh = SMC_LEVEL_NOT_SET;
    s.ManGain = engine.cmd.testManGain;  // a level set by "smc gain *L" stays
    MonAddWords words;
    MonAddFault fault = monAddTarget(engine, argc, argv, s, words);
    if (fault == MonAddFault::none)
        fault = monAddOptions(argc, argv, s, words);
    if (fault != MonAddFault::none) {
        if (fault == MonAddFault::usage)
            monAddUsage(engine, argv[0]);
        else
            resp(engine, "Error");
        code(engine, -1);
        return;
    }
    monAddSettings(*engine.If.hal, words, s);
    s.BW = 255;
    // Points at the final storage, not at the local s, because the whole struct is copied there
    // below.
    s.sch = &smc_TestSched;
    s.Release = testRelease;
    s.Owner = nullptr;
    s.eodList = nullptr;
    if (const char* why = smc1sched_Check(*engine.If.hal, engine.If.blocks, &s)) {
        deLog2Printf(smc_LogModule(), 4, "smcMonAdd: %s", why);
        resp(engine, "Error");
        code(engine, -1);
        return;
    }
    smc_TestSched = s;
    // Cleared before the add, so that a release arriving at once isn't overwritten. If the add
    // fails the flag is set again by hand; otherwise each later smcMonAdd would be refused.
    engine.cmd.testReleased = false;
    if (smc1sched_Add(engine, &smc_TestSched) != 0) {
        engine.cmd.testReleased = true;
        resp(engine, "Error");
        code(engine, -1);
        return;
    }
    respf(engine, "MON: %d:%d/%d", (int)smc_TestSched.LBE, (int)smc_TestSched.RBE, smc_TestSched.nBins);
    if (smc_TestSched.Flags & (smc1sched_flag_Stats | smc1sched_flag_Immediate)) {
        attachReport(engine, &smc_TestSched);
        // A window that still fits the new schedule is kept. One that doesn't, or one emptied by a
        // one-shot report, is reset to all the bins.
        if (smc_PeakWin.First < 0 || smc_PeakWin.Count <= 0 ||
            smc_PeakWin.First + smc_PeakWin.Count > smc_TestSched.nBins) {
            smc_PeakWin.First = 0;
            smc_PeakWin.Count = smc_TestSched.nBins;
        }
    }
    code(engine, 0);
}

// Chooses the bins the next report covers. Without arguments it keeps the current schedule if that
// is still active, or else takes the first one with statistics, and opens the window to all bins;
// "+" and "-" do the same after switching repetition on or off. With two frequencies it picks a
// schedule and converts them to bins.
void smcMonMax(peComponentId_t, void* context, int argc, char** argv)
{
    smcEngine_t& engine = smc_EngineOf(context);
    smcPeakWin_t& smc_PeakWin = engine.cmd.smc_PeakWin;
    smcCB_t& smcCB = engine.smcCB;
    auto usage = [&]() {
        listSchedules(engine);
        respf(engine, "usage: %s LBE RBE [dB-limit] [%%-limit]", argv[0]);
        code(engine, -1);
    };
    if (argc == 2 && (std::strcmp(argv[1], "+") == 0 || std::strcmp(argv[1], "-") == 0)) {
        smc_PeakWin.Repeat = argv[1][0] == '+';
        argc = 1;
    }
    if (argc == 1) {
        smc1sched_t* s = smc_PeakWin.Sch && engine.cmd.peakEod.Sch && schedActive(engine, smc_PeakWin.Sch) ? smc_PeakWin.Sch : nullptr;
        if (!s) {
            s = firstStats(engine);
            if (!s) {
                usage();
                return;
            }
            attachReport(engine, s);
        }
        smc_PeakWin.First = 0;
        smc_PeakWin.Count = s->nBins;
        code(engine, 0);
        return;
    }
    long lbe, rbe;
    if (argc < 3 || argc > 5 || !number(argv[1], &lbe) || !number(argv[2], &rbe) || rbe < lbe) {
        usage();
        return;
    }
    // The middle of the range decides which schedule is meant, so a range may stick out at either
    // end and is trimmed below.
    const int64_t mid = (lbe + rbe) / 2;
    smc1sched_t* found = nullptr;
    {
        int sr = wrap_Lock(*engine.If.hal, "smcMonMax");
        for (smc1sched_t* s = smcCB.Active; s && !found; s = s->next)
            if ((s->Flags & smc1sched_flag_Stats) && s->BinStats && s->LBE <= mid && mid <= s->RBE)
                found = s;
        wrap_Unlock(*engine.If.hal, sr);
    }
    if (!found) {
        usage();
        return;
    }
    long v;
    // The limits are kept in the engine and hold for later reports until changed. They are scaled
    // like the levels and duties that runWidth compares them with.
    if (argc >= 4 && number(argv[3], &v))
        engine.cmd.smc_PeakPwrLimit = (int32_t)(v * 128);
    if (argc >= 5 && number(argv[4], &v))
        engine.cmd.smc_PeakDutyLimit = (int32_t)(v * 256);
    const int64_t F = (int64_t)found->radio->SampleRate * 125, G = (int64_t)found->DecRate * 128;
    // Rounds the lower edge up and the upper edge down, so only bins inside the range count. With
    // a spacing of 1000 kHz, edges 1500 and 4200 above LBE give bins 2 to 4, a count of 3. The
    // clamps below keep both ends within the schedule and leave at least one bin.
    int64_t a = ((lbe - (int64_t)found->LBE) * G + F - 1) / F;
    int64_t b = (rbe - (int64_t)found->LBE) * G / F;
    a = a < 0 ? 0 : (a > found->nBins - 1 ? found->nBins - 1 : a);
    b = b < a ? a : (b > found->nBins - 1 ? found->nBins - 1 : b);
    attachReport(engine, found);
    smc_PeakWin.First = (int32_t)a;
    smc_PeakWin.Count = (int32_t)(b - a + 1);
    code(engine, 0);
}

// Runs at the end of a dwell through the record set up by attachReport. An immediate dwell is a
// raw capture: its schedule is stopped and the dwell kept for "smc labView". Other dwells get the
// peak lines for the window, followed by the display record.
void smcTestReport(smc0dwell_t* d)
{
    smcEngine_t& engine = *d->Engine;
    smcPeakWin_t& smc_PeakWin = engine.cmd.smc_PeakWin;
    smc1sched_t* s = d->sch ? d->sch : smc_PeakWin.Sch;
    if (!s)
        return;
    if (d->Flags & smc1sched_flag_Immediate) {
        if (d->Sb[0] || d->Sb[1]) {
            if (schedActive(engine, s))
                smc1sched_Cancel(engine, s);
            // The extra reference keeps the dwell alive after this callback returns. Only the
            // first one is held; later ones are ignored until releaseHeld has run.
            if (!engine.cmd.heldDwell) {
                smc1sched_DwellAddRef(d);
                engine.cmd.heldDwell = d;
            }
        }
        return;
    }
    if (!s->BinStats)
        return;
    const int first = smc_PeakWin.First, count = smc_PeakWin.Count;
    // Checked again on each report, because the dwell's schedule need not be the one the window
    // was set for. An emptied window also ends up here and prints nothing.
    if (count > 0 && first >= 0 && first + count <= s->nBins) {
        const halsStResult_t* b = s->BinStats;
        int pMax = first, pAve = first, pDuty = first;
        int64_t sMax = 0, sAve = 0, sDuty = 0;
        for (int i = first; i < first + count; i++) {
            // The strict comparison means that, of several equal bins, the lowest one is reported.
            if (b[i].MaxLevel > b[pMax].MaxLevel)
                pMax = i;
            if (b[i].Level > b[pAve].Level)
                pAve = i;
            if (b[i].Duty > b[pDuty].Duty)
                pDuty = i;
            sMax += b[i].MaxLevel;
            sAve += b[i].Level;
            sDuty += b[i].Duty;
        }
        // The "Mean" line formats three values within one call, so each needs its own buffer.
        char t1[SMC_FMT_LEN], t2[SMC_FMT_LEN], t3[SMC_FMT_LEN];
        int w = runWidth(first, count, pMax, engine.cmd.smc_PeakPwrLimit, [&](int i) { return (int32_t)b[i].MaxLevel; });
        respf(engine, "Max:  CF=%d; Bins=%d; Pwr=%s", binFreq(s, pMax), w, smcFmtFix(b[pMax].MaxLevel, 7, t1));
        w = runWidth(first, count, pAve, engine.cmd.smc_PeakPwrLimit, [&](int i) { return (int32_t)b[i].Level; });
        respf(engine, "Ave:  CF=%d; Bins=%d; Pwr=%s", binFreq(s, pAve), w, smcFmtFix(b[pAve].Level, 7, t1));
        w = runWidth(first, count, pDuty, engine.cmd.smc_PeakDutyLimit, [&](int i) { return (int32_t)b[i].Duty; });
        respf(engine, "Duty: CF=%d; Bins=%d; %s%%", binFreq(s, pDuty), w, smcFmtFix(b[pDuty].Duty, 8, t1));
        respf(engine, "Mean: Max=%s; Ave=%s; Duty=%s;", smcFmtFix(roundDiv(sMax, count), 7, t1),
              smcFmtFix(roundDiv(sAve, count), 7, t2), smcFmtFix(roundDiv(sDuty, count), 8, t3));
        // Without repetition the report is printed once: a zero count blocks it until smcMonMax or
        // smcMonAdd opens the window again. The display record is still sent after each dwell.
        if (!smc_PeakWin.Repeat)
            smc_PeakWin.Count = 0;
    }
    sendDisplay(engine, s, d);
}

void smcReportLevel(smcEngine_t& engine, smc0dwell_t* d, int bin, int16_t level)
{
    char t[SMC_FMT_LEN];
    // Bin 128 is the centre of 256 bins across the bandwidth. With BW 20000, bin 192 lies 64 *
    // 20000 / 256 = 5000 above CF.
    const int32_t cf = (int32_t)d->CF + roundDiv((int64_t)(bin - 128) * d->BW, 256);
    char line[96];
    std::snprintf(line, sizeof line, "CF=%d Lvl=%s", cf, smcFmtFix(level, 7, t));
    resp(engine, line);
    deLog2Printf(smc_LogModule(), 4, "%s", line);
}

void smcReportStPeak(halsStDwell_t* st, int bin, int16_t level)
{
    smcEngine_t& engine = *smc0dwell_OfSt(st)->Engine;
    // The statistics record only leads to the engine; the dwell reported is the one in
    // aq.statsDwell, and without it the peak is dropped.
    if (smc0dwell_t* d = engine.aq.statsDwell)
        smcReportLevel(engine, d, bin, level);
}

void smcCmd(peComponentId_t, void* context, int argc, char** argv)
{
    smcEngine_t& engine = smc_EngineOf(context);
    halsStCal_t& hals_Cal = engine.If.dwell->st.hals_Cal;
    const char* sub = argc >= 2 ? argv[1] : "";
    if (std::strcmp(sub, "slip") == 0)
        cmdSlip(engine);
    else if (std::strcmp(sub, "gain") == 0)
        cmdGain(engine, argc, argv);
    else if (std::strcmp(sub, "burst") == 0)
        cmdBurst(engine, argc, argv);
    else if (std::strcmp(sub, "scale") == 0)
        cmdScale(engine, argc, argv);
    else if (std::strcmp(sub, "sb") == 0) {
        if (!cmdSb(engine, argc, argv)) {
            // Words that weren't understood also discard the previously armed test, so an old
            // setting doesn't go on capturing after a mistyped command.
            engine.cmd.smc_SbTest = smcSbTest_t{};
            smcUsage(engine);
        }
    } else if (std::strcmp(sub, "pools") == 0)
        cmdPools(engine);
    else if (std::strcmp(sub, "class") == 0)
        cmdClass(engine);
    else if (std::strcmp(sub, "cal") == 0)
        cmdCal(engine, argc, argv);
    else if (std::strcmp(sub, "spur") == 0) {
        // Switches between 0 and 12: any nonzero setting, including one made with "smc cal", is
        // turned off first.
        setCalFlags(engine, engine.cmd.smc_CalFlags ? 0 : 12);
        respf(engine, "Cal = %d %d %d", engine.cmd.smc_CalFlags, hals_Cal.BinOffset, hals_Cal.BinWidth);
    } else if (std::strcmp(sub, "labView") == 0)
        cmdLabView(engine, argc, argv);
    else if (std::strcmp(sub, "dfs") == 0 && argc >= 3) {
        long v;
        if (number(argv[2], &v, 16))
            engine.cmd.smc_RadarDebug = (uint16_t)v;
        respf(engine, "DFS = %X", engine.cmd.smc_RadarDebug);
    } else {
        smcUsage(engine);
        code(engine, -1);
        return;
    }
    code(engine, 0);
}

// Decides whether a dwell, or one of its pulses, matches the armed test. It applies when Select
// bit 0x04 is clear, and smcSbTestTrigger when it is set, so a given setting is served by just one
// of them.
void smcSbTestCapture(smc0dwell_t* d)
{
    smcEngine_t& engine = *d->Engine;
    const smcSbTest_t& t = engine.cmd.smc_SbTest;
    if (!t.Count || (t.Select & 0x04) || d->CF < t.Lo || d->CF > t.Hi)
        return;
    if (t.Tmpl == CLASS_TMPL_DFS) {
        if (d->Flags & smc1dwell_flag_TestCap)
            startCapture(engine, d, -1);
        return;
    }
    if (!(d->Flags & smc1sched_flag_RER))
        return;
    // With neither the pulse nor the dwell bit set there is nothing to match, so any dwell that
    // got this far is captured whole.
    if (!(t.Select & 0x03)) {
        startCapture(engine, d, -1);
        return;
    }
    for (int i = 0; i < d->nPulses; i++) {
        const pdPulse_t& p = d->Pulses[i];
        bool match;
        // Takes pulses with no transmitter and no template whose combined flag and type bits under
        // 0xF103 are all clear. Flags sits in the upper byte, so the mask covers its bits 0 and 4
        // to 7, and bits 0 and 1 of Type.
        if (t.Select & 0x08)
            match = !p.Xmit && !p.TmplId && !(((uint32_t)p.Flags << 8 | p.Type) & 0xF103);
        else if (p.Xmit)
            match = (t.Inst && p.Xmit->InstID == t.Inst) ||
                    (t.Tmpl && p.Xmit->Group && (uint32_t)p.Xmit->Group->Template == t.Tmpl);
        else
            match = t.Tmpl >= 256 && p.TmplId == t.Tmpl - 256;
        // Only the first matching pulse is tried, even if its capture doesn't start. For an untied
        // pulse the template is offset by 256, so "T260" matches TmplId 4.
        if (match) {
            startCapture(engine, d, i);
            return;
        }
    }
}

// Counterpart of smcSbTestCapture for tests armed with "P". It captures the whole dwell without
// looking at pulses and returns 1 only if a capture really started.
int smcSbTestTrigger(smc0dwell_t* d)
{
    smcEngine_t& engine = *d->Engine;
    const smcSbTest_t& t = engine.cmd.smc_SbTest;
    if (!t.Count || !(t.Select & 0x04) || d->CF < t.Lo || d->CF > t.Hi)
        return 0;
    return startCapture(engine, d, -1) ? 1 : 0;
}
