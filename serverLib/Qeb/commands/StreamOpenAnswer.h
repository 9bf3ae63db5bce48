#pragma once

#include <cstdint>

namespace qeb {

// What the answer to a stream's open command grants, for the stream to take over.
struct StreamOpenAnswer {
    bool received = false; // an answer with status 0 arrived
    uint16_t word6 = 0;    // u16 at +6 (HwFFT) or byte at +6 (PVF, PVT)
    uint32_t value12 = 0;  // u32 at +12: centre kHz (PVF, PVT) or FFT value
    uint32_t value16 = 0;  // u32 at +16: span kHz (PVF), resolution Hz (PVT) or FFT value
    uint16_t points = 0;   // u16 at +20 (PVF, PVT)
};

} // namespace qeb
