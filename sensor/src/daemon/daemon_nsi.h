#pragma once
// The NSI server's place in the system build.

struct tarnwickDaemon_t;

// Registers the NSI core (component 5), starts the server and registers the platform module
// (component 6), with the settings and figures of the program.
void daemonNsiSysInit(tarnwickDaemon_t* d);
