#pragma once
// The monitoring engine's place in the daemon: its hooks into the chip layer, the DSP call
// manager, the NSI server and the start-up, and its two components.

// Installs everything above; call before mainRun (after the card layer's install).
void smcDaemonInstall();
