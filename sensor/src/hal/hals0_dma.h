#pragma once

// Chip DMA: descriptor lists for the card's four-channel controller, started per channel,
// completed from the DMA interrupt, waited for, watched for hangs; plus the start-up check
// of the byte order the card sees in host memory.

#include <cstdint>

#include "sensor/src/hal/hals0_dma_types.h"

// Start-up byte-order check on a 16-byte host DMA block (the chip layer's start-up takes it
// from the L0 host pool and frees it afterwards).
void hals0dma_Init(halCtx_t& hal, uint32_t* block16);
void hals0dma_ListInit(const halCtx_t& hal, hals0dmaList_t* list, uint32_t* area, uint32_t size);
uint32_t hals0dma_Len(const halCtx_t& hal, uint32_t samples, unsigned format, unsigned space);
uint32_t hals0dma_Skip(const halCtx_t& hal, wrapIov_t** vector, unsigned format, int32_t skip, int32_t count);
void hals0dma_Add(halCtx_t& hal, hals0dmaList_t* list, const wrapIov_t* src, const wrapIov_t* dst, unsigned srcSpace,
                  unsigned dstSpace, unsigned srcFmt, unsigned dstFmt, uint32_t flags);
void hals0dma_Start(halCtx_t& hal, int channel, hals0dmaList_t* list, void (*callback)(void*), void* user);
void hals0dma_Wait(halCtx_t& hal, uint32_t channelMask);
void hals0dma_Isr(halCtx_t& hal);
void hals0dma_Watchdog(halCtx_t& hal);
void hals0dma_Show(const halCtx_t& hal);
bool hals0dma_Busy(const halCtx_t& hal, int channel);  // an active list on the channel

// Translates host buffers into physical segments through the driver; returns `segments`.
wrapIov_t* hals0dma_Map(halCtx_t& hal, const wrapIov_t* buffers, wrapIov_t* segments, int maxPhysVec, uint32_t op);
// After the host side of a transfer: host DMA memory needs no cache work here.
void hals0dma_Sync(const wrapIov_t* segments, int direction);
