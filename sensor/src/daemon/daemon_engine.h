#pragma once
// The monitoring engine's place in the daemon: its hooks into the chip layer, the DSP call
// manager, the NSI server and the start-up, and its two components.

struct tarnwickDaemon_t;

// Installs everything above; call before the system build (after the card's install).
void daemonEngineInstall(tarnwickDaemon_t* d);

// Component 7 "SMC L0", task 3 "SMC L2 Task" and component 9 "SMC L2".
void daemonEngineSysInit(tarnwickDaemon_t* d);
