#pragma once

// Chip data buffers: the statistics (0), RER (1) and pulse (2) blocks write their output into
// chip-memory blocks fed in ping-pong fashion; each dwell's share is cut out of the stream at
// the dwell's end, copied to host memory on DMA channel 3 and handed on in dwell order.

#include <cstdint>

#include "sensor/src/hal/hals0_buf_types.h"

struct halCtx_t;

// The data buffers of chip layer `hal`.
void hals0buf_Init(halCtx_t& hal, int buffer, uint32_t regs, uint32_t blockSize, uint32_t alignMask);
int hals0buf_Refill(halCtx_t& hal, int buffer);
void hals0buf_Irq(halCtx_t& hal, int buffer);
void hals0buf_Collect(halCtx_t& hal, int buffer, hals0bufData_t* data);
void hals0buf_Queue(halCtx_t& hal, hals0bufDwell_t* dwell);
void hals0buf_Poll(halCtx_t& hal);
void hals1buf_Complete(halCtx_t& hal);
uint32_t hals1buf_pull(halCtx_t& hal, hals0bufData_t* data, uint32_t** out);
// Dwells waiting for their copies.
int hals0buf_Pending(const halCtx_t& hal);
// Times the chip found no room for a dwell's records, over all buffers, since the start.
uint64_t hals0buf_Overruns(const halCtx_t& hal);
// Polls the buffers; 1 when one still waits for blocks (the scheduler then holds its step).
int hals0buf_NeedsBlocks(halCtx_t& hal);
