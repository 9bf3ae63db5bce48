#pragma once
// The NSI server's place in the system build.

#include "sensor/src/kernel/KernelSink.h"

struct tarnwickDaemon_t;
struct nsiCtx_t;

// Registers the NSI core (component 5), starts the server and registers the platform module
// (component 6), with the settings and figures of the program.
void daemonNsiSysInit(tarnwickDaemon_t* d);
// The fatal dump's step that lists the server's connections (removed before the server ends).
crashHook_t daemonNsiDump(nsiCtx_t* nsi);
