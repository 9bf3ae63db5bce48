#pragma once

// Card access: finds and opens the sensor card through its driver, brings the register
// windows up, obtains the DMA host memory and wraps the driver requests the chip layer uses.

#include <cstdint>
#include <memory>

#include "platform/card/RegisterBus.h"
#include "platform/card/ZurnDevice.h"
#include "sensor/src/hal/zurn_types.h"

struct halCtx_t;

constexpr uint32_t ZURN_DMA_HOSTSIZ = 0x600000;   // DMA host memory the daemon asks for
constexpr uint32_t ZURN_DMA_MAXSIZ = 0x2000000;   // most one request may ask for

// Register windows, as byte offsets in the register space.
constexpr uint32_t ZURN_WIN_CNTRL = 0;
constexpr uint32_t ZURN_WIN_RADIO = 512;
constexpr uint32_t ZURN_WIN_AGCRAM = 1024;
constexpr uint32_t ZURN_WIN_FPGAPLL = 3072;
constexpr uint32_t ZURN_WIN_I2C = 3584;

// Logs go to the radio log ("Radio") and fatal errors to the daemon's path, both through
// the environment of the chip layer `hal` the functions are given (hal_env.h).

// Opens the card: 1 when open (also when it already was), 0 after logging the failure.
int zurnOpen(halCtx_t& hal);
// First step of the radio initialisation: open, DMA memory, byte order, chip version.
// Every failure is fatal.
void zurnBringUp(halCtx_t& hal);
// Releases the card and returns to the initial state (the daemon never calls it).
void zurnClose(halCtx_t& hal);

// Interrupt wait for the chip layer's interrupt thread; returns the driver status.
uint32_t zurnWaitIntr(halCtx_t& hal, uint32_t timeoutUs);
// IOCTL_ZURN_DMA with a built request (8 + 16 n bytes) into a reply of ZURN_DMA_REPLY bytes:
// 0, or -1 when the card is not open or on an unclassified error.
constexpr uint32_t ZURN_DMA_REPLY = platform::ZurnDevice::kDmaReplyBytes;
int zurnDmaTranslate(halCtx_t& hal, const uint8_t* request, uint32_t requestBytes, uint8_t* reply);
// DMA host memory of `bytes`, placed below 4 GiB; nullptr on failure.
uint32_t* zurnGetDmaBuf(halCtx_t& hal, uint32_t bytes);

// State for the fatal-error exit: the stored state when negative, -2 when the signature no
// longer reads, else 0; without a chip layer, not present.
int zurnCardState(const halCtx_t* chip);
// The exit text of a card state, or nullptr when the exit is a crash.
const char* zurnExitMessage(int state);

// Host-interface mode 0..3 (the status LED: 0 off, 1..3 colours); returns the word written.
uint32_t zurnHostMode(const halCtx_t& hal, int mode);
// PLL status for the chip layer: 0 locked, 2 PLL, 1 lock lost, 4 reset (2 + 1 may add up).
int zurnCheckClock(const halCtx_t& hal);
// The radio interface interrupt is never expected: stops the daemon.
[[noreturn]] void zurnRimIrq(const halCtx_t& hal);

platform::RegisterBus* zurnRegs(const halCtx_t& hal);  // the register space; nullptr until opened
