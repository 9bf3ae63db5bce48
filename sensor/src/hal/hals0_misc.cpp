/*
 * Brings the card's chip up, serves its interrupt and reports on its health. Start-up checks and
 * configures the hardware and enables interrupts only once buffers, timers and DMA lists exist.
 * The interrupt routine then hands each cause to its block, while the one-second timer samples the
 * busy counters and runs the DMA watchdog. Both leave running totals in hal.misc, from which the
 * statistics line prints differences. Interrupt, watchdog and card check share one engine report,
 * made at most once.
 */
#include "sensor/src/hal/hals0_misc.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_dma.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/zurn.h"

namespace {

constexpr const char* SRC = "hals0_misc";
constexpr uint32_t REG_SIGNATURE = 0x024;
constexpr uint32_t REG_IRQ_CTRL = 0x800;
constexpr uint32_t REG_IRQ_ENABLE = 0x804;
constexpr uint32_t REG_GL_IF = 0x808;
constexpr uint32_t REG_DWELL = 0x820;
constexpr uint32_t REG_MEM_PAGE = 0xC10;
constexpr uint32_t REG_MEM_WINDOW = 0x1400;
constexpr uint32_t REG_ENGINE_CSR = 0x1A00;
constexpr uint32_t REG_ENGINE_PC = 0x1A04;
constexpr uint32_t REG_ENGINE_CNF = 0x1A08;
constexpr uint32_t REG_ENGINE_DMEM = 0x2000;

constexpr uint32_t REG_ENGINE_BUSY = 0x1A1C;
constexpr uint32_t REG_CHIP_VERSION = 0x814;
constexpr uint32_t REG_IRQ_CLEAR = 0x818;
constexpr uint32_t REG_FIFO_LEVELS = 0x824;
constexpr uint32_t REG_RER_STATUS = 0x828;
constexpr uint32_t REG_82C = 0x82C;
constexpr uint32_t REG_MEM_SIZE = 0xC00;
constexpr uint32_t REG_MEM_TIMING = 0xC04;
constexpr uint32_t REG_MEM_RESET = 0xC14;
constexpr uint32_t REG_PD_PARAMS = 0x984;

// The order is a priority: 0x120 reads as a DMEM Error, not as an Abort. Null leaves a stall still
// possible.
const char* classify(uint32_t csr) {
    if (csr & 0x100) return "DMEM Error";
    if (csr & 0x080) return "IMEM Error";
    if (csr & 0x040) return "I/O Error";
    if (csr & 0x020) return "Abort";
    if (csr & 0x004) return "Info!";
    return nullptr;
}

// The row label is the byte offset from the start of the dump, not the register address. A full
// row takes 77 characters, which fits the buffer.
void hexDump(const halCtx_t& hal, const char* title, uint32_t offset, int words) {
    halLog(hal, "HAL", 0, "%s", title);
    for (int k = 0; k < words; k += 8) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "%04X:", k * 4);
        for (int j = k; j < k + 8 && j < words; ++j)
            n += std::snprintf(line + n, sizeof line - n, " %08X", halRegRead(hal, offset + 4 * j));
        halLog(hal, "HAL", 0, "%s", line);
    }
}

}  // namespace

// Repeats until a fresh read shows no cause in 0x5CF, so causes that arrive during handling are
// served in the same call. trace[0] holds the step in progress and goes back to 0 at the end.
void hals0misc_Isr(halCtx_t& hal) {
    hals0miscState_t& m = hal.misc;
    uint8_t* const wrap_trace = hal.wrap.trace;
    wrap_trace[0] = 1;
    if (hal.If.blocks.randomAdd)
        hal.If.blocks.randomAdd(static_cast<uint16_t>(halRegRead(hal, ZURN_CLOCK_COUNTER)));
    uint32_t gl_IF = halRegRead(hal, REG_GL_IF);
    if (gl_IF & 0x7CF)
        ++m.irqWithCause;
    else
        ++m.irqWithoutCause;
    int TMO = 100;
    do {
        if (gl_IF & gl_IE_RSVD_GBUS)
            halFatal(hal, SRC, __LINE__, "! (gl_IF & (gl_IE_RSVD + gl_IE_GBUS))");
        if (gl_IF & gl_IE_BUF0) {
            wrap_trace[0] = 2;
            hals0buf_Irq(hal, 0);
        }
        if (gl_IF & gl_IE_BUF1) {
            wrap_trace[0] = 3;
            hals0buf_Irq(hal, 1);
        }
        if (gl_IF & gl_IE_BUF2) {
            wrap_trace[0] = 4;
            hals0buf_Irq(hal, 2);
        }
        if (gl_IF & gl_IE_TMR) {
            wrap_trace[0] = 5;
            hals0tmr_Process(hal);
        }
        // With both bits set only the dwell handler runs in this pass; SB waits for the next read
        // of the causes.
        if (gl_IF & gl_IE_DWELL) {
            wrap_trace[0] = 6;
            if (hal.If.blocks.dwellIrq) hal.If.blocks.dwellIrq();
        } else if (gl_IF & gl_IE_SB) {
            wrap_trace[0] = 7;
            if (hal.If.blocks.sbIrq) hal.If.blocks.sbIrq();
        }
        if (gl_IF & gl_IE_RIM) {
            wrap_trace[0] = 8;
            zurnRimIrq(hal);
        }
        if (gl_IF & gl_IE_DMA) {
            wrap_trace[0] = 10;
            hals0dma_Isr(hal);
            wrap_trace[1] = 0;
        }
        // 0x5CF leaves out the engine error 0x200, which the loop does not handle and which would
        // keep it spinning. A cause still pending after the hundredth pass fails the check.
        gl_IF = halRegRead(hal, REG_GL_IF);
        if (gl_IF & 0x5CF)
            HAL_CHECK(hal, SRC, --TMO != 0);
    } while (gl_IF & 0x5CF);
    // The reserved bits are tested again because this last read did not go through the test at the
    // top of the loop.
    if (gl_IF & gl_IE_MOLK) {
        if (gl_IF & gl_IE_RSVD_GBUS)
            halFatal(hal, SRC, __LINE__, "! (gl_IF & (gl_IE_RSVD + gl_IE_GBUS))");
        hals0misc_EngineDump(hal, "MOlK Error");
    }
    halRegWrite(hal, REG_IRQ_CTRL, 2);
    wrap_trace[0] = 0;
}

// Without a message this returns quietly if the engine shows neither an error nor a stall; with
// one, the first call reports in any case. It is fatal only when a message is given and
// engineDeath names no executing call.
const char* hals0misc_EngineDump(halCtx_t& hal, const char* message) {
    hals0miscState_t& m = hal.misc;
    if (m.engineReported)
        return nullptr;
    halRegWrite(hal, REG_IRQ_ENABLE, 0x5CF);  // no further engine interrupts
    uint32_t csr = halRegRead(hal, REG_ENGINE_CSR);
    // 0x81E4 is the running bit 0x8000 plus the five bits that classify names.
    if (message)
        halLog(hal, "HAL", 0, "%s", message);
    else if (!(csr & 0x81E4))
        return nullptr;
    const char* reason = classify(csr);
    if (!reason && (csr & 0x8000)) {
        // Running without an error bit: a stall shows as a CSR that no longer changes.
        int same = 1;
        // The first read counts as one, so four more equal reads 10 us apart make a stall. A
        // differing read ends the search, with a reason only if it shows an error bit.
        for (int k = 0; k < 8 && same < 5 && !reason; ++k) {
            hals0tmr_BusyWait(hal, 10);
            uint32_t again = halRegRead(hal, REG_ENGINE_CSR);
            reason = classify(again);
            if (again == csr)
                ++same;
            else
                break;
        }
        if (!reason && same >= 5)
            reason = "Stalled?";
    }
    if (!reason) {
        if (!message)
            return nullptr;
        reason = "<DEBUG>";
    }
    // Set before the fatal call, so that the card check of the fatal path, which calls in here
    // again, makes no second report.
    m.engineReported = true;
    const int code = hal.If.blocks.engineDeath ? hal.If.blocks.engineDeath() : -1;
    halLog(hal, "HAL", 0, "MOlK CSR=%08X PC=%02X Cnf=%X Code=%02X %s", csr, halRegRead(hal, REG_ENGINE_PC),
           halRegRead(hal, REG_ENGINE_CNF), code < 0 ? 0xFFu : static_cast<unsigned>(code), reason);
    hexDump(hal, "RF", REG_ENGINE_CSR, 8);
    hexDump(hal, "DMEM", REG_ENGINE_DMEM, 256);
    if (message && code < 0)
        halFatal(hal, SRC, __LINE__, message);
    return message;
}

int hals0misc_CheckHw(halCtx_t& hal) {
    if (!hal.regs)
        return 0;
    if (halRegRead(hal, REG_SIGNATURE) != 0x87654321) {
        halLog(hal, "HAL", 0, "**** ZUrN has been removed ***");
        return 0;
    }
    const int pll = zurnCheckClock(hal);
    if (pll != 0) {
        halLog(hal, "HAL", 0, "SDR PLL Unlocked (%X)", pll);
        return 0;
    }
    // Time since the timer service last stamped the clock; a large value means that timer
    // interrupts have stopped being served.
    const uint64_t since = hals0tmr_Now(hal) - hal.timers.Tstmp;
    halLog(hal, "HAL", 0, "*** IF=%X Tmr=%s", halRegRead(hal, REG_GL_IF), std::to_string(hals0tmr_TicksToUs64(hal, since)).c_str());
    hals0misc_EngineDump(hal, nullptr);
    hals0dma_Show(hal);
    return 1;
}

// Takes a byte address, a multiple of 4, but counts n in words. Memory is seen through a 256-word
// window, so a run is cut at each page end: 20 words from word 250 are read as 6 and then 14.
void hals0misc_ReadChipMem(halCtx_t& hal, uint32_t* out, uint32_t srcZUrN, int32_t n) {
    hals0miscState_t& m = hal.misc;
    if (n < 1)
        return;
    HAL_CHECK(hal, SRC, (srcZUrN & 0x03) == 0);
    uint32_t w = srcZUrN / 4;
    // A line is 8 words. The initial UINT32_MAX lies in a line that no 32-bit byte address
    // reaches, so the first call skips this branch.
    if ((w >> 3) == (m.lastWordRead >> 3)) {
        // The window still holds that line: read from the neighbouring one so it fetches afresh.
        const uint32_t other = w ^ 8;
        halRegWrite(hal, REG_MEM_PAGE, other / 256);
        (void)halRegRead(hal, REG_MEM_WINDOW + 4 * (other % 256));
    }
    while (n > 0) {
        halRegWrite(hal, REG_MEM_PAGE, w / 256);
        if (w & 7)
            (void)halRegRead(hal, REG_MEM_WINDOW + 4 * ((w & ~7u) % 256));
        const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(256 - w % 256));
        hal.regs->readRun(REG_MEM_WINDOW + 4 * (w % 256), out, static_cast<uint32_t>(k));
        out += k;
        w += k;
        n -= k;
        m.lastWordRead = w - 1;
    }
}

void hals0misc_SetDwellTime(const halCtx_t& hal, uint32_t ticks) { halRegWrite(hal, REG_DWELL, ticks); }

void hals0misc_ClearDwellTime(const halCtx_t& hal) { halRegWrite(hal, REG_DWELL, 0); }

void hals0misc_Sample(halCtx_t& hal) {
    hals0miscState_t& m = hal.misc;
    m.sampleTime = static_cast<uint32_t>(hals0tmr_Now(hal) >> HALS_STAT_SHIFT);
    const uint32_t busy = halRegRead(hal, REG_ENGINE_BUSY);
    const uint16_t now[2] = {static_cast<uint16_t>(busy >> 16), static_cast<uint16_t>(busy)};
    for (int k = 0; k < 2; ++k) {
        // The difference is taken modulo 65536, so going from 0xFFF0 to 0x0010 adds 0x20. This
        // holds only while a counter advances by less than 65536 between samples, which limits the
        // sampling period.
        m.busyTotal[k] += static_cast<uint16_t>(now[k] - m.lastBusy[k]);
        m.lastBusy[k] = now[k];
    }
    HAL_CHECK_T(hal, SRC, zurnCheckClock(hal) == 0, "wrap_CheckPLL() == 0");
}

void hals0misc_PvfSentHook() {}

void hals0misc_PvtSentHook() {}

// The conversion factors in hal.halsext must be filled in by the time hals0tmr_Init runs, as its
// conversions fail their check while kMaxUs is 0.
void hals0misc_Init(halCtx_t& hal, platform::RegisterBus* regs, smc0poolV_t* l0Chip, smc0poolV_t* l0Host) {
    hal.regs = regs;
    hal.buf.chipPool = l0Chip;
    hal.buf.hostPool = l0Host;
    hal.halsext.ZUrN_Ver = halRegRead(hal, REG_CHIP_VERSION);
    halLog(hal, "HAL", 0, "ZUrN VER = %08X", hal.halsext.ZUrN_Ver);
    // Only the two middle bytes count: 0x05030107 passes, 0x00030200 does not.
    HAL_CHECK_T(hal, SRC, (hal.halsext.ZUrN_Ver & 0x00FFFF00) == 0x00030100, "(halsext.ZUrN_Ver & 0x00FFFF00) == 0x00030100");
    halRegWrite(hal, REG_IRQ_CLEAR, 0);
    halRegWrite(hal, REG_IRQ_CLEAR, 0xFFFFFFFF);
    HAL_CHECK_T(hal, SRC, zurnCheckClock(hal) == 0, "wrap_CheckPLL() == 0");
    for (int k = 0; k < 0x70; ++k) {
        halRegWrite(hal, REG_MEM_RESET, 2);
        halRegWrite(hal, REG_MEM_RESET, 0);
    }
    halRegWrite(hal, REG_MEM_TIMING, 0x02701F40);
    halRegWrite(hal, REG_MEM_TIMING + 4, 0x11710022);
    halRegWrite(hal, REG_MEM_TIMING + 8, 0x00200223);
    uint32_t code;
    // Each doubling of the memory adds 4 to the code. Any other size is fatal, so a new one needs
    // its own case here.
    switch (hals0misc_MemTestSize(hal)) {
    case 0x800000: code = 9; break;
    case 0x1000000: code = 13; break;
    case 0x2000000: code = 17; break;
    case 0x4000000: code = 21; break;
    default: halFatal(hal, SRC, __LINE__, "Bad dspm_MemTestSize");
    }
    halRegWrite(hal, REG_MEM_SIZE, code);
    hals0buf_Init(hal, 0, 0xCA0, 0x40000, 0x7F);
    hals0buf_Init(hal, 2, 0xCC0, 0x10000, 0x7F);
    hals0buf_Init(hal, 1, 0xC80, 0x30000, 0x7F);
    hal.tmr.housekeepingWork = [](halCtx_t& chip) {
        hals0misc_Sample(chip);
        hals0dma_Watchdog(chip);
    };
    hal.dma.engineDump = [](halCtx_t& chip, const char* message) { hals0misc_EngineDump(chip, message); };
    hals0tmr_Init(hal);
    smc0blk_t* probe = smc0poolV_alloc(l0Host, 7, 16, 0x0F);
    HAL_CHECK(hal, SRC, probe != 0);
    hals0dma_Init(hal, reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(probe->Addr)));
    smc0poolV_free(probe);
    if (hal.If.engine.radarHwInit)
        hal.If.engine.radarHwInit();
    for (int c = 3; c >= 0; --c) {
        // Unlike the probe block, these areas are not freed here, because the lists go on building
        // their descriptors in them.
        smc0blk_t* area = smc0poolV_alloc(l0Host, 7, 4096, 0xFFF);
        HAL_CHECK(hal, SRC, area != 0);
        hals0dma_ListInit(hal, &hal.dma.lists[c], reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(area->Addr)),
                          area->Size);
    }
    static const uint32_t pd[5] = {0x0002000C, 0x000081E1, 0x01080366, 0x0A01030A, 0x00000040};
    for (int k = 0; k < 5; ++k)
        halRegWrite(hal, REG_PD_PARAMS + 4 * k, pd[k]);
    halRegWrite(hal, REG_82C, 0x3FA);
    // Enables the causes that the interrupt routine handles, engine error included. It comes last
    // because the handlers use the buffers, timers and lists set up above.
    halRegWrite(hal, REG_IRQ_ENABLE, 0x7CF);
    halRegWrite(hal, REG_IRQ_CTRL, 2);
}

namespace {
// A fixed-point value as "%d.%d" (fewer than 6 fraction bits) or "%d.%02d", signed.
std::string fmtFix(int32_t v, int bits) {
    // Working on the magnitude keeps the sign of -0.5 and copes with the most negative value.
    // Digits are cut, not rounded.
    const bool neg = v < 0;
    const uint32_t a = neg ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v);
    const uint32_t whole = a >> bits, frac = a & ((1u << bits) - 1);
    char buf[32];
    if (bits < 6)
        std::snprintf(buf, sizeof buf, "%s%u.%u", neg ? "-" : "", whole, (frac * 10) >> bits);
    else
        std::snprintf(buf, sizeof buf, "%s%u.%02u", neg ? "-" : "", whole, (frac * 100) >> bits);
    return buf;
}
// A unit is 256 bits and elapsed is in microseconds, so 1000 units in one second give 256 kbit/s.
// The product needs 64 bits from 16778 units on.
int kbps(uint32_t units, uint64_t elapsed) {
    return elapsed ? static_cast<int>(static_cast<uint64_t>(units) * 256000 / elapsed) : 0;
}
}  // namespace

// Subtracts the totals saved by the previous call; unsigned subtraction stays right across a
// counter wrap. Each call moves the saved totals, so a second caller would shorten the interval
// the first one sees.
void hals0misc_ShowStats(halCtx_t& hal, uint64_t elapsed) {
    hals0miscState_t& m = hal.misc;
    const uint32_t rer = halRegRead(hal, REG_RER_STATUS);
    const uint32_t fifo = halRegRead(hal, REG_FIFO_LEVELS);
    const uint32_t sb = hal.If.blocks.sbUnits ? hal.If.blocks.sbUnits() : 0;
    const uint32_t buf = static_cast<uint32_t>(hal.buf.ctrl[0].Total + hal.buf.ctrl[1].Total + hal.buf.ctrl[2].Total);
    uint32_t dst = 0, src = 0;
    for (int k = 0; k < 4; ++k) {
        dst += hal.dma.stats.DstUnits[k];
        src += hal.dma.stats.SrcUnits[k];
    }
    const uint32_t fft = hal.If.blocks.fftCount ? hal.If.blocks.fftCount() : 0;
    const uint32_t dt = m.sampleTime - m.statsPrev.sampleTime;
    std::string busy[2];
    // 3200 is 100 percent times 32 for the five fraction bits: 255 busy units in a span of 1000
    // give 816, shown as 25.5. With no new sample since the last line dt is 0 and -1.0 is shown.
    for (int k = 0; k < 2; ++k)
        busy[k] = dt ? fmtFix(static_cast<int32_t>(static_cast<uint64_t>(m.busyTotal[k] - m.statsPrev.busy[k]) *
                                                   3200 / dt),
                              5)
                     : fmtFix(-1, 0);
    // Max lists buffers 1, 2 and 0 in that order, then the PD high-water mark.
    halLog(hal, "HAL", 6, "HWM=%02X/%02X/%02X/%02X; kbps=%d+%d+%d+%d; Max=%X/%X/%X/%X; IRQ=%d-%d; MOlK=%s-%s; Lost=%d;",
           ((rer >> 13) & 0x3F) * 4, (rer & 0x7F) * 2, fifo & 0xFF, (fifo >> 8) & 0xFF, kbps(sb - m.statsPrev.sb, elapsed),
           kbps(buf - m.statsPrev.buf, elapsed), kbps(dst - m.statsPrev.dmaDst, elapsed),
           kbps(src - m.statsPrev.dmaSrc, elapsed), hal.buf.ctrl[1].MaxUsed, hal.buf.ctrl[2].MaxUsed,
           hal.buf.ctrl[0].MaxUsed, hal.If.blocks.pdHwm ? hal.If.blocks.pdHwm() : 0,
           static_cast<int>(m.irqWithCause - m.statsPrev.irqWith),
           static_cast<int>(m.irqWithoutCause - m.statsPrev.irqWithout), busy[0].c_str(), busy[1].c_str(),
           static_cast<int>(fft - m.statsPrev.fft));
    // The values are positional and must follow the field order of statsPrev; two swapped counters
    // would still compile and spoil the next line.
    m.statsPrev = {sb, buf, dst, src, m.irqWithCause, m.irqWithoutCause, fft,
                 {m.busyTotal[0], m.busyTotal[1]}, m.sampleTime};
}

uint32_t hals0misc_MemTestSize(const halCtx_t& hal) {
    const wrapEngineIf_t& engine = hal.If.engine;
    if (engine.memTestSize)
        return engine.memTestSize();
    return hal.zurn.olderChip ? 0x4000000u : 0x2000000u;
}
