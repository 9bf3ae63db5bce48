#pragma once
// The pulse detector as the monitoring engine's plug-in: reads the engine's dwell record, takes
// its pulse blocks from L2_Host, logs to its module log, stops through the daemon's fatal path
// and writes its dumps into the working folder.

#include "sensor/pid/src/hals1_pd.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/smc/smc_plugins.h"

struct halCtx_t;

// What the detector is given of the layers above it.
struct pdEngineIf_t {
    void* self = nullptr;
    halCtx_t* hal = nullptr;  // the chip layer: the L2 host pool the detector's results take
    // The known fixed-band transmitters inside a dwell's detection window (the classification
    // framework's class_PdKnownXmits), at most PD_MAX_FBB; unset: none are known.
    int (*knownXmits)(void* self, smc0dwell_t* dwell, pdFbb_t* items) = nullptr;
    deLog2Module_t* log = nullptr;  // the detector's log (pdEngineLog); unset: nothing is logged
};

struct pdEngine_t {
    pdEngineIf_t If;
    pdCtx_t* ctx = nullptr;
};

// The running kernel's "PD" log (levels True, Note, PD, PDSTATS, PDPROC): the kernel keeps it, so
// engines made and ended in turn leave nothing behind in its list.
deLog2Module_t* pdEngineLog();
pdEngine_t* pdEngineCreate(const pdEngineIf_t& ifs);
void pdEngineDestroy(pdEngine_t* e);
// The interface the engine calls.
smcPulseDetector_t pdEnginePlugin(pdEngine_t* e);

// The detector's view of an engine dwell whose receiver events and statistics are processed,
// and the results written back.
void pdEngineView(smc0dwell_t* d, pdDwell_t* v);
void pdEngineResult(const pdDwell_t& v, smc0dwell_t* d);
// Noise level per FFT bin of the dwell, 1/128 dB: the quietest of its statistics bins, or the
// receiver's thermal floor at its nominal 8 dB noise figure without statistics.
int16_t pdEngineNoise(const smc0dwell_t* d);
