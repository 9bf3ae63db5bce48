#pragma once

// The chip layer inside the daemon: connects its environment (logs, fatal path, watchdog,
// start gate) and the DSP library's fatal path to the kernel, gives the fatal exit the card
// state, and supplies the card part of the system start-up.

// Installs everything above; call before mainRun.
void halDaemonInstall();

// Card steps of the radio initialisation until radio control exists: brings the card up,
// releases the chip from reset and sets the chip-timer conversion of the 40 MHz radio.
// Returns the radios registered (1, or 0 when monitoring is disabled). Fatal without a card.
int halDaemonRadioStandIn();

// The chip layer's part of the card start-up: wrap_Init and the thread "SMC L0 Task".
void halDaemonChipInit();
