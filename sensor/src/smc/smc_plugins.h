#pragma once
// The engine's plug-in points: the pulse detector (sensor/pid), the classifiers
// (sensor/pwa/<kind>, under the classification framework) and the power-vs-time and
// power-vs-frequency measurement streams. The daemon creates each plug-in with its own context
// and hands its interface to the engine when it creates the engine; the engine never includes a
// plug-in. Every entry gets the plug-in's `self`; unset entries are skipped. The plug-ins call
// down into the engine (dwell records, pulse lists, end-of-dwell callbacks, demand requests,
// result streams) through the engine's own headers.

#include "sensor/src/kernel/pe_types.h"

struct smc0dwell_t;
struct smcEngine_t;
struct smc1sched_t;
struct class_xmit_t;
struct class_xgrp_t;
struct class_evtFields_t;

// Pulse detection: turns a dwell's pulse-detector records into the dwell's pulse buffer
// (`Pulses`, `nPulses`, `PulseBlk`), which the classifiers and the pulse lists read.
struct smcPulseDetector_t {
    void* self = nullptr;
    // A finished dwell with smc1sched_flag_PD: after its RER records, before the classifiers
    // (SMC L2 task).
    void (*process)(void* self, smc0dwell_t* dwell) = nullptr;
    // The dwell's final release: frees its pulse buffer (engine lock held, any task).
    void (*free)(void* self, smc0dwell_t* dwell) = nullptr;
    // The fatal-error dump: writes the dump of the dwell being processed, if any (any thread).
    void (*deathMarch)(void* self) = nullptr;
};

// The classification framework and its classifiers.
struct smcClassifiers_t {
    void* self = nullptr;
    // SMC L2's start, before the first dwell: the classifiers work on this engine from now on.
    void (*init)(void* self, smcEngine_t& engine) = nullptr;
    // The chip's start-up (wrap_Init, before the DSP call manager): the radar classifier's
    // hardware set-up.
    void (*hwInit)(void* self) = nullptr;
    // A finished dwell with smc1sched_flag_Class, after pulse detection and air quality.
    void (*dwell)(void* self, smc0dwell_t* dwell) = nullptr;
    // The release of a cancelled schedule with smc1sched_flag_Class.
    void (*schCancelled)(void* self, smcEngine_t& engine, smc1sched_t* sch) = nullptr;
    // The final release of a dwell with smc1sched_flag_Class (engine lock held, any task).
    void (*dwellFree)(void* self, smc0dwell_t* dwell) = nullptr;
    // The device-event report: fills the fields of a transmitter's event; may append to the
    // log line (text of `cap` bytes).
    void (*evtFields)(void* self, class_xmit_t* xmit, class_evtFields_t* fields, char* logLine, int cap) = nullptr;
    // A transmitter reported Down has been taken off the event list.
    void (*doneXmit)(void* self, class_xmit_t* xmit) = nullptr;
    // A group was left without members.
    void (*doneXgrp)(void* self, class_xgrp_t* grp) = nullptr;
};

// The power-vs-time and power-vs-frequency streams.
struct smcPvStreams_t {
    void* self = nullptr;
    // SMC L2's start: the streams work on this engine from now on.
    void (*init)(void* self, smcEngine_t& engine) = nullptr;
    // NSI module-2 requests 0x2020 PVF, 0x2021 PVT, 0x2022 HoldStream and 0x2023 ArmStream;
    // unset: "Command unknown".
    void (*request)(void* self, peMsgHandle_t hMsg) = nullptr;
};

struct smcPlugins_t {
    smcPulseDetector_t pd;
    smcClassifiers_t cls;
    smcPvStreams_t pv;
};
