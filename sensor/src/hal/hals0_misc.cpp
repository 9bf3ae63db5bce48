#include "sensor/src/hal/hals0_misc.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sensor/src/hal/hal.h"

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

hals0miscState_t& M() { return hal_Ctx().misc; }

const char* classify(uint32_t csr) {
    if (csr & 0x100) return "DMEM Error";
    if (csr & 0x080) return "IMEM Error";
    if (csr & 0x040) return "I/O Error";
    if (csr & 0x020) return "Abort";
    if (csr & 0x004) return "Info!";
    return nullptr;
}

void hexDump(const char* title, uint32_t offset, int words) {
    halLog("HAL", 0, "%s", title);
    for (int k = 0; k < words; k += 8) {
        char line[96];
        int n = std::snprintf(line, sizeof line, "%04X:", k * 4);
        for (int j = k; j < k + 8 && j < words; ++j)
            n += std::snprintf(line + n, sizeof line - n, " %08X", ZURN_REGREAD(offset + 4 * j));
        halLog("HAL", 0, "%s", line);
    }
}

}  // namespace

void hals0misc_Isr() {
    hals0miscState_t& m = M();
    halCtx_t& hal = hal_Ctx();
    uint8_t* const wrap_trace = hal.wrap.trace;
    wrap_trace[0] = 1;
    if (hal.If.blocks.randomAdd)
        hal.If.blocks.randomAdd(static_cast<uint16_t>(ZURN_REGREAD(ZURN_CLOCK_COUNTER)));
    uint32_t gl_IF = ZURN_REGREAD(REG_GL_IF);
    if (gl_IF & 0x7CF)
        ++m.irqWithCause;
    else
        ++m.irqWithoutCause;
    int TMO = 100;
    do {
        if (gl_IF & gl_IE_RSVD_GBUS)
            halFatal(SRC, __LINE__, "! (gl_IF & (gl_IE_RSVD + gl_IE_GBUS))");
        if (gl_IF & gl_IE_BUF0) {
            wrap_trace[0] = 2;
            hals0buf_Irq(0);
        }
        if (gl_IF & gl_IE_BUF1) {
            wrap_trace[0] = 3;
            hals0buf_Irq(1);
        }
        if (gl_IF & gl_IE_BUF2) {
            wrap_trace[0] = 4;
            hals0buf_Irq(2);
        }
        if (gl_IF & gl_IE_TMR) {
            wrap_trace[0] = 5;
            hals0tmr_Process();
        }
        if (gl_IF & gl_IE_DWELL) {
            wrap_trace[0] = 6;
            if (hal.If.blocks.dwellIrq) hal.If.blocks.dwellIrq();
        } else if (gl_IF & gl_IE_SB) {
            wrap_trace[0] = 7;
            if (hal.If.blocks.sbIrq) hal.If.blocks.sbIrq();
        }
        if (gl_IF & gl_IE_RIM) {
            wrap_trace[0] = 8;
            zurnRimIrq();
        }
        if (gl_IF & gl_IE_DMA) {
            wrap_trace[0] = 10;
            hals0dma_Isr();
            wrap_trace[1] = 0;
        }
        gl_IF = ZURN_REGREAD(REG_GL_IF);
        if (gl_IF & 0x5CF)
            HAL_ASSERT(SRC, --TMO != 0);
    } while (gl_IF & 0x5CF);
    if (gl_IF & gl_IE_MOLK) {
        if (gl_IF & gl_IE_RSVD_GBUS)
            halFatal(SRC, __LINE__, "! (gl_IF & (gl_IE_RSVD + gl_IE_GBUS))");
        hals0misc_EngineDump("MOlK Error");
    }
    ZURN_REGWRITE(REG_IRQ_CTRL, 2);
    wrap_trace[0] = 0;
}

const char* hals0misc_EngineDump(const char* message) {
    hals0miscState_t& m = M();
    if (m.engineReported)
        return nullptr;
    ZURN_REGWRITE(REG_IRQ_ENABLE, 0x5CF);  // no further engine interrupts
    uint32_t csr = ZURN_REGREAD(REG_ENGINE_CSR);
    if (message)
        halLog("HAL", 0, "%s", message);
    else if (!(csr & 0x81E4))
        return nullptr;
    const char* reason = classify(csr);
    if (!reason && (csr & 0x8000)) {
        // Running without an error bit: a stall shows as a CSR that no longer changes.
        int same = 1;
        for (int k = 0; k < 8 && same < 5 && !reason; ++k) {
            hals0tmr_BusyWait(10);
            uint32_t again = ZURN_REGREAD(REG_ENGINE_CSR);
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
    m.engineReported = true;
    const int code = hal_Ctx().If.blocks.engineDeath ? hal_Ctx().If.blocks.engineDeath() : -1;
    halLog("HAL", 0, "MOlK CSR=%08X PC=%02X Cnf=%X Code=%02X %s", csr, ZURN_REGREAD(REG_ENGINE_PC),
           ZURN_REGREAD(REG_ENGINE_CNF), code < 0 ? 0xFFu : static_cast<unsigned>(code), reason);
    hexDump("RF", REG_ENGINE_CSR, 8);
    hexDump("DMEM", REG_ENGINE_DMEM, 256);
    if (message && code < 0)
        halFatal(SRC, __LINE__, message);
    return message;
}

int hals0misc_CheckHw() {
    if (!hal_Exists() || !hal_Ctx().regs)
        return 0;
    if (ZURN_REGREAD(REG_SIGNATURE) != 0x87654321) {
        halLog("HAL", 0, "**** ZUrN has been removed ***");
        return 0;
    }
    const int pll = wrap_CheckPLL();
    if (pll != 0) {
        halLog("HAL", 0, "SDR PLL Unlocked (%X)", pll);
        return 0;
    }
    const uint64_t since = hals0tmr_Now() - hal_Ctx().timers.Tstmp;
    halLog("HAL", 0, "*** IF=%X Tmr=%s", ZURN_REGREAD(REG_GL_IF), std::to_string(hals0tmr_TicksToUs64(since)).c_str());
    hals0misc_EngineDump(nullptr);
    hals0dma_Show();
    return 1;
}

void hals0misc_ReadChipMem(uint32_t* out, uint32_t srcZUrN, int32_t n) {
    hals0miscState_t& m = M();
    if (n < 1)
        return;
    HAL_ASSERT(SRC, (srcZUrN & 0x03) == 0);
    uint32_t w = srcZUrN / 4;
    if ((w >> 3) == (m.lastWordRead >> 3)) {
        // The window still holds that line: read from the neighbouring one so it fetches afresh.
        const uint32_t other = w ^ 8;
        ZURN_REGWRITE(REG_MEM_PAGE, other / 256);
        (void)ZURN_REGREAD(REG_MEM_WINDOW + 4 * (other % 256));
    }
    while (n > 0) {
        ZURN_REGWRITE(REG_MEM_PAGE, w / 256);
        if (w & 7)
            (void)ZURN_REGREAD(REG_MEM_WINDOW + 4 * ((w & ~7u) % 256));
        const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(256 - w % 256));
        hal_Regs()->readRun(REG_MEM_WINDOW + 4 * (w % 256), out, static_cast<uint32_t>(k));
        out += k;
        w += k;
        n -= k;
        m.lastWordRead = w - 1;
    }
}

void hals0misc_SetDwellTime(uint32_t ticks) { ZURN_REGWRITE(REG_DWELL, ticks); }

void hals0misc_ClearDwellTime() { ZURN_REGWRITE(REG_DWELL, 0); }

void hals0misc_Sample() {
    hals0miscState_t& m = M();
    m.sampleTime = static_cast<uint32_t>(hals0tmr_Now() >> HALS_STAT_SHIFT);
    const uint32_t busy = ZURN_REGREAD(REG_ENGINE_BUSY);
    const uint16_t now[2] = {static_cast<uint16_t>(busy >> 16), static_cast<uint16_t>(busy)};
    for (int k = 0; k < 2; ++k) {
        m.busyTotal[k] += static_cast<uint16_t>(now[k] - m.lastBusy[k]);
        m.lastBusy[k] = now[k];
    }
    HAL_ASSERT(SRC, wrap_CheckPLL() == 0);
}

void hals0misc_PvfSentHook() {}

void hals0misc_PvtSentHook() {}

void hals0misc_Init(platform::RegisterBus* regs, smc0poolV_t* l0Chip, smc0poolV_t* l0Host) {
    halCtx_t& hal = hal_Ctx();
    hal.regs = regs;
    hal.buf.chipPool = l0Chip;
    hal.buf.hostPool = l0Host;
    hal.halsext.ZUrN_Ver = ZURN_REGREAD(REG_CHIP_VERSION);
    halLog("HAL", 0, "ZUrN VER = %08X", hal.halsext.ZUrN_Ver);
    HAL_ASSERT_T(SRC, (hal.halsext.ZUrN_Ver & 0x00FFFF00) == 0x00030100, "(halsext.ZUrN_Ver & 0x00FFFF00) == 0x00030100");
    ZURN_REGWRITE(REG_IRQ_CLEAR, 0);
    ZURN_REGWRITE(REG_IRQ_CLEAR, 0xFFFFFFFF);
    HAL_ASSERT(SRC, wrap_CheckPLL() == 0);
    for (int k = 0; k < 0x70; ++k) {
        ZURN_REGWRITE(REG_MEM_RESET, 2);
        ZURN_REGWRITE(REG_MEM_RESET, 0);
    }
    ZURN_REGWRITE(REG_MEM_TIMING, 0x02701F40);
    ZURN_REGWRITE(REG_MEM_TIMING + 4, 0x11710022);
    ZURN_REGWRITE(REG_MEM_TIMING + 8, 0x00200223);
    uint32_t code;
    switch (wrap_MemTestSize()) {
    case 0x800000: code = 9; break;
    case 0x1000000: code = 13; break;
    case 0x2000000: code = 17; break;
    case 0x4000000: code = 21; break;
    default: halFatal(SRC, __LINE__, "Bad dspm_MemTestSize");
    }
    ZURN_REGWRITE(REG_MEM_SIZE, code);
    hals0buf_Init(0, 0xCA0, 0x40000, 0x7F);
    hals0buf_Init(2, 0xCC0, 0x10000, 0x7F);
    hals0buf_Init(1, 0xC80, 0x30000, 0x7F);
    hal.tmr.housekeepingWork = [] {
        hals0misc_Sample();
        hals0dma_Watchdog();
    };
    hal.dma.engineDump = [](const char* message) { hals0misc_EngineDump(message); };
    hals0tmr_Init();
    smc0blk_t* probe = smc0poolV_alloc(l0Host, 7, 16, 0x0F);
    HAL_ASSERT(SRC, probe != 0);
    hals0dma_Init(reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(probe->Addr)));
    smc0poolV_free(probe);
    if (hal.If.engine.radarHwInit)
        hal.If.engine.radarHwInit();
    for (int c = 3; c >= 0; --c) {
        smc0blk_t* area = smc0poolV_alloc(l0Host, 7, 4096, 0xFFF);
        HAL_ASSERT(SRC, area != 0);
        hals0dma_ListInit(&hal.dma.lists[c], reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(area->Addr)),
                          area->Size);
    }
    static const uint32_t pd[5] = {0x0002000C, 0x000081E1, 0x01080366, 0x0A01030A, 0x00000040};
    for (int k = 0; k < 5; ++k)
        ZURN_REGWRITE(REG_PD_PARAMS + 4 * k, pd[k]);
    ZURN_REGWRITE(REG_82C, 0x3FA);
    ZURN_REGWRITE(REG_IRQ_ENABLE, 0x7CF);
    ZURN_REGWRITE(REG_IRQ_CTRL, 2);
}

namespace {
// A fixed-point value as "%d.%d" (fewer than 6 fraction bits) or "%d.%02d", signed.
std::string fmtFix(int32_t v, int bits) {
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
int kbps(uint32_t units, uint64_t elapsed) {
    return elapsed ? static_cast<int>(static_cast<uint64_t>(units) * 256000 / elapsed) : 0;
}
}  // namespace

void hals0misc_ShowStats(uint64_t elapsed) {
    hals0miscState_t& m = M();
    halCtx_t& hal = hal_Ctx();
    const uint32_t rer = ZURN_REGREAD(REG_RER_STATUS);
    const uint32_t fifo = ZURN_REGREAD(REG_FIFO_LEVELS);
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
    for (int k = 0; k < 2; ++k)
        busy[k] = dt ? fmtFix(static_cast<int32_t>(static_cast<uint64_t>(m.busyTotal[k] - m.statsPrev.busy[k]) *
                                                   3200 / dt),
                              5)
                     : fmtFix(-1, 0);
    halLog("HAL", 6, "HWM=%02X/%02X/%02X/%02X; kbps=%d+%d+%d+%d; Max=%X/%X/%X/%X; IRQ=%d-%d; MOlK=%s-%s; Lost=%d;",
           ((rer >> 13) & 0x3F) * 4, (rer & 0x7F) * 2, fifo & 0xFF, (fifo >> 8) & 0xFF, kbps(sb - m.statsPrev.sb, elapsed),
           kbps(buf - m.statsPrev.buf, elapsed), kbps(dst - m.statsPrev.dmaDst, elapsed),
           kbps(src - m.statsPrev.dmaSrc, elapsed), hal.buf.ctrl[1].MaxUsed, hal.buf.ctrl[2].MaxUsed,
           hal.buf.ctrl[0].MaxUsed, hal.If.blocks.pdHwm ? hal.If.blocks.pdHwm() : 0,
           static_cast<int>(m.irqWithCause - m.statsPrev.irqWith),
           static_cast<int>(m.irqWithoutCause - m.statsPrev.irqWithout), busy[0].c_str(), busy[1].c_str(),
           static_cast<int>(fft - m.statsPrev.fft));
    m.statsPrev = {sb, buf, dst, src, m.irqWithCause, m.irqWithoutCause, fft,
                 {m.busyTotal[0], m.busyTotal[1]}, m.sampleTime};
}
