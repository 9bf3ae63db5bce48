#pragma once

// DMA records and the DMA's state (hals0_dma.h).

#include <cstdint>

struct halCtx_t;

// A host buffer or a physical segment; a list ends with an entry of length 0.
struct wrapIov_t {
    uint32_t Addr;  // host address (below 4 GiB) or bus address
    uint32_t Len;   // bytes
};

constexpr int HALS0DMA_MAXVEC = 256;

// Address spaces and sample formats (2-bit codes).
constexpr unsigned dma_SPACE_HOST = 0;
constexpr unsigned dma_SPACE_CHIP = 1;
constexpr unsigned dma_SPACE_ENGINE = 2;
constexpr unsigned dma_FMT_8 = 0;
constexpr unsigned dma_FMT_10 = 1;
constexpr unsigned dma_FMT_12 = 2;
constexpr unsigned dma_FMT_16 = 3;

// Transfer flags of hals0dma_Add besides the starting phase in bits 2..0.
constexpr uint32_t dma_FLAG_SWAP = 0x80;

// One channel's descriptor list.
struct hals0dmaList_t {
    void (*CallDone)(void* user);   // completion callback
    void* User;                     // its argument
    uint8_t Chan;                   // channel the list runs on
    uint8_t Wdog;                   // housekeeping periods left before the watchdog fires
    uint32_t* pVirtDesc;            // descriptor area
    uint32_t* pVirtDescEnd;         // its end
    uint32_t* pDesc;                // next free descriptor
    uint32_t PhysDesc;              // bus address of the first descriptor
    uint32_t numHostSrcVec;         // host source buffers recorded
    uint32_t numHostDstVec;         // host destination buffers recorded
    wrapIov_t HostSrcVec[HALS0DMA_MAXVEC];  // kept for the synchronisation at completion
    wrapIov_t HostDstVec[HALS0DMA_MAXVEC];
};

// Cumulative transfer statistics (32-byte units per space, descriptors).
struct hals0dmaStats_t {
    uint32_t SrcUnits[4];
    uint32_t DstUnits[4];
    uint32_t Descriptors;
};

// The DMA's part of the chip layer (hal_ctx.h).
struct hals0dmaState_t {
    hals0dmaStats_t stats = {};
    // The four channels' descriptor lists: 0..2 engine batches, 3 the dwell buffers and
    // host-call input copies; the chip start-up gives each its descriptor area.
    hals0dmaList_t lists[4] = {};
    hals0dmaList_t* active[4] = {};  // the list each channel runs, none when idle
    uint32_t hostSwap = 0;           // 0 or 3, from the start-up check
    // The engine failure report the watchdog makes ("DMA WDOG"); the chip start-up points it at
    // its engine dump. Unset, it stops the daemon with the message.
    void (*engineDump)(halCtx_t& hal, const char* message) = nullptr;
};
