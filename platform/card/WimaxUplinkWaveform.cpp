/*
 * Supplies symbol 0 of an uplink burst: alternate subcarriers at fixed profile, four-point data on
 * all otherwise.
 */
#include "platform/card/WimaxUplinkWaveform.h"

namespace platform {

std::complex<double> WimaxUplinkWaveform::firstSymbol(int k, uint64_t r) const {
    if (!fixedProfile())
        return {(r & 1) ? 1.0 : -1.0, (r & 2) ? 1.0 : -1.0};
    if ((k + usedHalf()) % 2 != 0)
        return 0.0;
    return (r & 1) ? 1.0 : -1.0;
}

}  // namespace platform
