/*
 * Fits a schedule's dwell, capture and trigger times to the chip in that order, since each limit
 * builds on the ones settled before it.
 */
#include <algorithm>

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/hal/hal_env.h"

void hals0misc_SchLimits(const halCtx_t& hal, halsSched_t* sch) {
    HAL_CHECK(hal, "hals0_misc", sch->Window < hals_win_MAX);
    // The time-domain pulse records come from the dwell's snapshot (the radar classifier builds
    // them), so time-domain detection stays where the RER block runs without a trigger threshold.
    if (!(sch->Flags & smc1sched_flag_RER) || !(sch->Flags & smc1sched_flag_SB) || sch->RerThresh != -32768)
        sch->Flags &= ~smc1sched_flag_TDPD;
    const int32_t minimum =
        (sch->Flags & (smc1sched_flag_Stats | smc1sched_flag_PD | smc1sched_flag_SB_FFT)) ? 8192 : 8;
    sch->DwellTime[0] = std::clamp<int32_t>(sch->DwellTime[0], minimum, 0x7FFF80);
    if ((sch->Flags & smc1sched_flag_SB) && sch->Radio) {
        const uint64_t num = sch->Radio->RateNum, den = sch->Radio->RateDen, dec = sch->DecRate;
        // Both sums carry a factor den * dec that the limit below cancels; at rate 1/1 and
        // decimation 1, two 12-bit channels give 48.
        uint64_t bitsPerTick = uint64_t(sch->sbSizeA) * num * 2;
        bitsPerTick += (sch->Flags & smc1sched_flag_SB_FFT) ? uint64_t(sch->sbSizeB) * (den * dec)
                                                           : uint64_t(sch->sbSizeB) * num * 2;
        if (bitsPerTick) {
            // A KiB is 8192 bits, so the quotient counts units of 8192 ticks: 17920 / 48 = 373, or
            // 3055616 ticks.
            const uint64_t limit = den * dec * HALS_L0_BUDGET_KIB / bitsPerTick;
            if (limit < 0x7FFFF && limit * 8192 < uint64_t(sch->DwellTime[0]))
                sch->DwellTime[0] = static_cast<int32_t>(limit * 8192);
        }
    }
    if (sch->CaptureLen > sch->DwellTime[0])
        sch->CaptureLen = sch->DwellTime[0];
    if (sch->CaptureLen < minimum)
        sch->CaptureLen = minimum;
    // An offset of 60 with a capture of 50 overruns a dwell of 100, so it becomes -50 and the sum
    // 0.
    if (sch->TrigOffset + sch->CaptureLen < 0 || sch->TrigOffset + sch->CaptureLen > sch->DwellTime[0])
        sch->TrigOffset = -sch->CaptureLen;
}
