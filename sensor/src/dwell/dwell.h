#pragma once
// The dwell processing as one record: the FFT statistics (their interface, the calibration, the
// AGC and noise figures), the RER processing and the dwell captures. The daemon creates it with
// what they need of the layers around them and hands it to their functions. Tests create a fresh
// one for every test.

#include "sensor/src/dwell/dspm_test_types.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/dwell/hals_st.h"

#include <memory>

// What the dwell processing is given at creation.
struct dwellIf_t {
    halCtx_t* hal = nullptr;  // the chip layer: the captures' logs, fatal path and chip reads
    halsStEnv_t st;        // statistics: data buffers, random pool, busy marking, per-bin figures
    halsRerEnv_t rer;      // RER records: data buffers
    dspmtest_env_t test;   // captures: folder, reports, call records, dwell references, streams
};

struct dwellCtx_t {
    halsStState_t st;
    halsRerState_t rer;
    dspmtestState_t test;
};

// Creates fresh dwell processing; unset data-buffer entries take the chip data buffers.
std::unique_ptr<dwellCtx_t> dwell_Create(const dwellIf_t& ifs);
