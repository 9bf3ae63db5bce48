#pragma once
// The radio the engine tests register: 160 MHz sampling, tuning in 1 MHz steps, the six
// decimation filters of the card, gains up to 95 dB and antennas 1 and 3.

#include "sensor/src/smc/smc1_reg.h"

#include <cstdint>

namespace smctest {

inline smc1reg_t makeRadio(uint32_t lbe, uint32_t rbe, uint32_t tlbe, uint32_t trbe)
{
    static const smc1regDf_t df[6] = {
        {1, 107, 131, 0, 10, 0, 0, nullptr},    {2, 185, 207, 0, 12, -385, 0, nullptr},
        {3, 181, 211, 0, 12, -611, 0, nullptr}, {4, 187, 217, 0, 12, -771, 0, nullptr},
        {5, 175, 209, 0, 12, -895, 0, nullptr}, {6, 165, 201, 0, 12, -996, 0, nullptr},
    };
    smc1reg_t r{};
    r.SampleRate = 160;
    r.fftMult = 1;
    r.fftDiv = 1;
    r.LBE = lbe;
    r.RBE = rbe;
    r.TuneLBE = tlbe;
    r.TuneRBE = trbe;
    r.TuneStep = 1000;
    r.TuneErr = 0;
    r.TuneTime = 800;
    r.DefDec = 1;
    for (int k = 0; k < 6; ++k)
        r.DecFilt[k] = &df[k];
    r.GainMin = 0;
    r.GainMax = 95 * 128;
    r.AntMask = 0x0A;
    return r;
}

}  // namespace smctest
