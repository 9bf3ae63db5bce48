#pragma once

// The chip layer inside the daemon: connects its environment (logs, fatal path, watchdog,
// start gate) and the DSP library's fatal path to the kernel, gives the fatal exit the card
// state, and supplies the card part of the system start-up.

// Installs everything above; call before mainRun.
void halDaemonInstall();

// The radios radio control registered at start-up: 2 with a usable calibration record
// while monitoring is enabled, else 0. Radio control's component has run its init by then.
int halDaemonRadioInit();

// The chip layer's part of the card start-up: wrap_Init and the thread "SMC L0 Task".
void halDaemonChipInit();
