#pragma once

// Dwell captures inside the daemon: the monitoring engine's capture requests (snapshot, test
// commands, pulses) become capture host calls over the engine's dwell records, written to the
// working folder or sent as NSI snapshot records to the requesting stream.

#include "sensor/src/dwell/dspm_test.h"
#include "sensor/src/smc/smc2_mon.h"

// What the captures are given: call records, dwell references, stream records, pacing.
dspmtest_env_t daemonCaptureEnv();
// The engine's capture requests, as the capture service serves them.
void daemonCaptureRequests(smc2monIf_t* mon);
