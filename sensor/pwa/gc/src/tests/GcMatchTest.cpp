// The GC match test that waveform, GPFF and Canopy classifiers share: each type's boundaries.

#include "sensor/pwa/gc/src/gc.h"

#include <gtest/gtest.h>

namespace {

// A zero minF or maxF means "derive the edge from cf and bw / 2", so an edge of 0 kHz cannot be
// asked for. Value-initialisation leaves the other members zero.
class_inst_t instance(uint32_t cf, uint32_t bw, uint32_t minF = 0, uint32_t maxF = 0)
{
    class_inst_t i{};
    i.CF = cf;
    i.BW = bw;
    i.minFreq = minF ? minF : cf - bw / 2;
    i.maxFreq = maxF ? maxF : cf + bw / 2;
    return i;
}

// Explicit lo and hi part the edges from CF and BW, so a row can show which of them its type
// reads. By default pulse(2446000, 2000) starts at 2446000 - 1000 = 2445000, the instance's upper
// edge.
pdPulse_t pulse(int32_t cf, int32_t bw, int32_t lo = 0, int32_t hi = 0)
{
    pdPulse_t p{};
    p.CF = cf;
    p.BW = bw;
    p.FreqLo = lo ? lo : cf - bw / 2;
    p.FreqHi = hi ? hi : cf + bw / 2;
    return p;
}

TEST(GcMatch, EachTypeAtItsBoundaries)
{
    // Instance 2,440,000 kHz wide 10,000: [2,435,000, 2,445,000].
    const class_inst_t i = instance(2440000, 10000);
    // Type 2 goes by the share of the pulse inside the instance: 2445000 wide 10000 starts at
    // 2440000 and has 5000 of 10000 inside, while 2450000 wide 20000 has the same 5000 of 20000.
    // In the wide type 3 row the edges' middle, 2463000, is 23000 off, yet CF is 15000 off and
    // decides.
    struct Case {
        const char* what;
        pdPulse_t p;
        int type;
        bool match;
    } cases[] = {
        {"type 0: touching the upper edge", pulse(2446000, 2000), 0, true},
        {"type 0: one kHz above", pulse(2446001, 2000), 0, false},
        {"type 1: noise-floor edges within 6 MHz below", pulse(2420000, 2000, 2427000, 2429000), 1, true},
        {"type 1: 6,001 kHz below", pulse(2420000, 2000, 2427000, 2428999), 1, false},
        {"type 2: inside, half the width", pulse(2440000, 5000), 2, true},
        {"type 2: inside, less than half", pulse(2440000, 4000), 2, false},
        {"type 2: over the upper end by half", pulse(2445000, 10000), 2, true},
        {"type 2: over the upper end, too wide outside", pulse(2450000, 20000), 2, false},
        {"type 2: over the lower end by half", pulse(2435000, 10000), 2, true},
        {"type 2: beside it", pulse(2452000, 2000), 2, false},
        {"type 3: centre 15 MHz off", pulse(2455000, 2000), 3, true},
        {"type 3: centre 15,001 kHz off", pulse(2455001, 2000), 3, false},
        {"type 3: a wide pulse counts by its CF", pulse(2455000, 8000, 2456000, 2470000), 3, true},
        {"type 4: within 7 MHz of the range", pulse(2449000, 4000), 4, true},
        {"type 4: far above", pulse(2460000, 4000), 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gcMatch(&i, &c.p, c.type), c.match) << c.what;
}

}  // namespace
