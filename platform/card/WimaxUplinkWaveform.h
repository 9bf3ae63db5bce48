#pragma once

#include "platform/card/WimaxWaveform.h"

namespace platform {

// A fixed-wireless OFDM subscriber station's uplink burst per on-time (the scene's period is the
// TDD frame, its on-time and offset the burst's place in the uplink sub-frame), in the base
// station's profile (WimaxWaveform). The fixed profile opens the burst with a short preamble:
// every second subcarrier, BPSK. The mobile profile sends no preamble up: data from the first
// symbol.
class WimaxUplinkWaveform : public WimaxWaveform {
public:
    using WimaxWaveform::WimaxWaveform;

protected:
    std::complex<double> firstSymbol(int k, uint64_t r) const override;
};

}  // namespace platform
