#include "sensor/pwa/gpff/src/gpff_cover.h"

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"

bool gpffJamCover(const classCtx_t& cls, uint32_t cf, uint32_t bw)
{
    const int64_t lo = int64_t(cf) - (bw >> 1), hi = int64_t(cf) + (bw >> 1);
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template != 19)
            continue;
        // A pending jammer's confirmations are the jammer kind's own count, not visible here: only
        // up jammers cover.
        if (i->State != class_inst_Up)
            continue;
        if (int64_t(i->maxFreq) >= lo && hi >= int64_t(i->minFreq))
            return true;
    }
    return false;
}

bool gpffGcCover(const classCtx_t& cls, const pdPulse_t* p)
{
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template == GC_TMPL_WFORM && i->BW < 2000) {
            if (gcMatch(i, p, 0))
                return true;
        } else if (i->Template == GC_TMPL_WFORM || i->Template == GC_TMPL_VIDEO) {
            if (gcMatch(i, p, 1))
                return true;
        }
    }
    return false;
}

bool gpffWifiCover(const classCtx_t& cls, const pdPulse_t* p)
{
    const int64_t lo = int64_t(p->CF) - (p->BW >> 1), hi = int64_t(p->CF) + (p->BW >> 1);
    const bool clipped = (p->Flags & 0xC0) != 0;
    for (class_inst_t* i = pmac_InstFirst(cls); i; i = i->next) {
        if (i->Template < 29 || i->Template > 32 || i->State == class_inst_Leaving)
            continue;
        // Within the channel (a detector's edges may lie a bin or two outside it), and a frame's
        // size: the channel's width or a third of it, or any piece the span's edge cut off.
        const int64_t half = i->BW / 2 + 1000;
        if (lo >= int64_t(i->CF) - half && hi <= int64_t(i->CF) + half && (clipped || 3 * int64_t(p->BW) >= i->BW))
            return true;
    }
    return false;
}
