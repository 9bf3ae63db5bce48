// The weak-pulse search's channel transform and pass over the frames built with AVX2 and FMA;
// radarWeakSpectra and radarWeakPulses call them only on a processor that has both.
#include "sensor/pwa/radar/src/radar_weak_pulses.h"
#include "sensor/pwa/radar/src/radar_weak_spectra.h"

void radarWeakSpectraAvx2(const uint32_t* iq, int32_t frames, int32_t len, bool half, float* power)
{
    spectraOfLen(iq, frames, len, half, power);
}

int32_t radarWeakPulsesAvx2(const float* power, int32_t frames, int32_t len, const float* noise, const float* inv,
                            const float* low, radarWeakPulse_t* out, int32_t max)
{
    return pulsesOfAnyLen(power, frames, len, noise, inv, low, out, max);
}
