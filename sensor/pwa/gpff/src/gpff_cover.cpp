#include "sensor/pwa/gpff/src/gpff_cover.h"

#include "sensor/pwa/class/src/pmac.h"
#include "sensor/pwa/gc/src/gc.h"

bool gpffJamCover(uint32_t cf, uint32_t bw)
{
    const int64_t lo = int64_t(cf) - (bw >> 1), hi = int64_t(cf) + (bw >> 1);
    for (class_inst_t* i = pmac_InstFirst(); i; i = i->next) {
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

bool gpffGcCover(const pdPulse_t* p)
{
    for (class_inst_t* i = pmac_InstFirst(); i; i = i->next) {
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
