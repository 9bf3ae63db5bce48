// The band-monitoring fuzz target's entry on a few seeds, in every build (the fuzz build runs it
// with the fuzzer): short dwells from 0 us over the default scene's busiest band, with and
// without known transmitters, wide spans and one position. A fatal error ends the program.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// One schedule: radio, centre kHz (3 bytes), span MHz (2), decimation, dwell us (2).
void schedule(std::vector<uint8_t>& in, int radio, uint32_t centre, uint16_t spanMhz, int dec, uint16_t dwellUs)
{
    const uint32_t lo = radio ? 4900000 : 2400000;
    const uint32_t c = centre - lo;
    in.insert(in.end(), {uint8_t(radio), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(spanMhz >> 8),
                         uint8_t(spanMhz), uint8_t(dec - 1), uint8_t(dwellUs >> 8), uint8_t(dwellUs)});
}

TEST(MonitorFuzzSeeds, ShortDwellsOverTheDefaultSceneAreMeasured)
{
    for (uint16_t dwell : {0, 100, 438, 600, 1000}) {
        // No known transmitter; the 2.4 GHz band at 83.5 MHz (84 positions of a megahertz's span).
        std::vector<uint8_t> in = {0, 0};
        schedule(in, 0, 2462000, 83, 1, dwell);
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(in.data(), in.size())) << dwell;
        // A known fixed-band sender whose peak band is narrow (the dump that ended the daemon).
        std::vector<uint8_t> known = {1, 1, 0, 144, 0, 239, 0, 152, 0, 156, 0xE1, 0x9A, 1};
        schedule(known, 0, 2428000, 0, 1, dwell);
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(known.data(), known.size())) << dwell;
    }
}

}  // namespace
