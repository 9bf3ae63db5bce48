#pragma once
// A pulse detector over hand-built chip records and receiver events: a dwell of 10 ms at
// 2437 MHz over 40 MHz, its log lines kept, a fatal stop thrown, dumps in a folder of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sensor/pid/src/hals1_pd.h"
#include "sensor/pid/src/pd_internal.h"

namespace pdtest {

struct Stop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One chip record, in the chip's units: bins, absolute start tick (multiple of 64 kept),
// duration in 256-tick units, 40-bit energy, peak (1/128 dB, low 5 bits dropped) and kind.
struct Rec {
    int nfL, nfR, pkL, pkR;
    uint64_t start;
    uint32_t units;
    uint64_t energy = 1000;
    int16_t peak = 0;
    int kind = 0;
};
std::vector<uint32_t> words(const Rec& r);

// One receiver event as the table builder takes it; off time, counts and marks are derived.
struct Ev {
    int32_t t;
    bool valid = false;
    int16_t level = 0;   // receiver A level, 1/128 dB
    int16_t gain = 0;    // reference (gain) level
    uint8_t det = 0;     // 802.11 detector bits
    bool mark = false;   // a gain-change (RSSI) event
    int32_t countA = 0;
};

class PdHarness {
public:
    PdHarness();
    ~PdHarness();
    PdHarness(const PdHarness&) = delete;
    PdHarness& operator=(const PdHarness&) = delete;

    // The dwell (defaults above); its events span it, receive-valid throughout.
    pdDwell_t dwell{};
    std::vector<uint32_t> chip;          // record words, delivered in `pieces` buffers
    int pieces = 1;
    int64_t claimBytes = -1;             // the chip's byte count when not what it delivers
    std::vector<halsRerEvent_t> events;  // built by setEvents / validThroughout
    std::vector<pdFbb_t> fbb;
    std::vector<std::string> log;        // "<level>|<text>"
    int triggerResult = 0;
    int captures = 0;
    std::string folder;

    void add(const Rec& r);
    void setEvents(const std::vector<Ev>& evs);
    void validThroughout(int16_t level = -6400, int16_t gain = 0);
    // Absolute tick of a time from the dwell start.
    uint64_t at(int64_t t) const { return dwell.Tstmp + static_cast<uint64_t>(t); }

    void run();
    std::vector<pdPulse_t> pulses() const;
    bool logged(const std::string& text) const;
    std::string lineWith(const std::string& prefix) const;
    pdCtx_t* ctx() { return ctx_; }

private:
    static uint32_t pull(void* user, void* data, const uint8_t** out);
    pdCtx_t* ctx_;
    std::vector<uint8_t> bytes_;
    size_t offset_ = 0;
    int pulled_ = 0;
};

// A raw pulse for the comparators: Q7 edges from bins, times in ticks.
pdRawPulse_t raw(int nfL, int nfR, int32_t start, int32_t end, int16_t peak = 0, uint8_t kind = 0, uint64_t energy = 1000);

}  // namespace pdtest
