#pragma once

// The sensor card inside the daemon: connects the chip layer's environment (logs, fatal path,
// watchdog, start gate) and the DSP library's fatal path to the kernel, answers the fatal
// path's card-state question, and builds the card part of the system start-up.

#include <string>

struct halCtx_t;

struct tarnwickDaemon_t;

// Installs the environment above; call before the system build.
void daemonCardInstall(tarnwickDaemon_t* d);

// The card state for the fatal path (0 present, -1 not present, -2 removed).
int daemonCardState(void* d);

// Registers radio control (component 11 "RADCTRL", which runs its initialisation at once) and
// returns the radios it registered: 2 with a usable calibration record while monitoring is
// enabled, else 0.
int daemonCardRadioInit(tarnwickDaemon_t* d);

// The chip layer's part of the card start-up: wrap_Init and the thread "SMC L0 Task".
void daemonCardChipInit(tarnwickDaemon_t* d);

// The simulated card's scene error, one line in this file of the log folder (the working folder);
// the file is removed when the scene is good.
constexpr const char* DAEMON_SCENE_ERROR_FILE = "sceneError.txt";
void daemonCardPublishSceneError(const halCtx_t& hal, const std::string& error);

// The card's lines of each new log file's header: the chip version and the calibration record.
void daemonCardLogHeader(const tarnwickDaemon_t* d);

// Task 4 "DSPM Task" and component 10 "DSPM" of the DSP call manager.
void daemonCardDspmInit(tarnwickDaemon_t* d);
