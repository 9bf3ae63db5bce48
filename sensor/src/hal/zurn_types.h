#pragma once

// Card states and card access's state (zurn.h).

#include <cstdint>
#include <memory>

#include "platform/card/ZurnDevice.h"

// Card states.
constexpr int ZURN_STATE_NOT_PRESENT = -1;
constexpr int ZURN_STATE_OPEN = 1;
constexpr int ZURN_STATE_REMOVED = -2;
constexpr int ZURN_STATE_STANDBY = -3;

// Card access's part of the chip layer (hal_ctx.h).
struct zurnState_t {
    std::unique_ptr<platform::ZurnDevice> dev;  // the open card; none until zurnOpen
    int cardState = ZURN_STATE_NOT_PRESENT;     // ZURN_STATE_*
    // Set by the bring-up.
    uint32_t* pDmaHostMem = nullptr;  // start of the DMA host memory not yet handed out
    uint32_t dmaHostMemSize = 0;      // bytes of it left
    uint32_t driverVersion = 0;       // word 0 of the mapping reply
    uint32_t chipVersion = 0;         // control word 0
    bool olderChip = false;           // chip version 0x000302xx
};
