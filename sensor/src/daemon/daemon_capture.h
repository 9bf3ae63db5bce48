#pragma once

// Dwell captures inside the daemon: the monitoring engine's capture requests (snapshot, test
// commands, pulses) become capture host calls over the engine's dwell records, written to the
// working folder or sent as NSI snapshot records to the requesting stream.

struct tarnwickDaemon_t;

// Installs the capture service into the engine's request hooks and the capture module's hooks.
void daemonCaptureInstall(tarnwickDaemon_t* d);
