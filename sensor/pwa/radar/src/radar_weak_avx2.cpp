// The weak-pulse search's channel transform built with AVX2 and FMA; radarWeakSpectra calls it
// only on a processor that has both.
#include "sensor/pwa/radar/src/radar_weak_spectra.h"

void radarWeakSpectraAvx2(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power)
{
    spectraOfLen(iq, frames, len, half, power);
}
