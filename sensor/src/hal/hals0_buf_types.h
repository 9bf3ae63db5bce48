#pragma once

// Data-buffer records and the data buffers' state (hals0_buf.h).

#include <atomic>
#include <cstdint>
#include <deque>

#include "sensor/src/hal/hals0_tmr_types.h"
#include "sensor/src/hal/smc0_pool_types.h"

constexpr int HALS0BUF_N = 3;

// buf_Ctrl bits and commands.
constexpr uint32_t buf_Ctrl_PP_IRQ = 0x100000;
constexpr uint32_t buf_Ctrl_PP_ORUN = 0x20000;
constexpr uint32_t buf_Ctrl_IDLE = 0x80000;

// Start of a data descriptor that holds nothing.
constexpr uint32_t HALS0BUF_NONE = 1;

struct halCtx_t;

// A dwell's share of one buffer.
struct hals0bufData_t {
    uint32_t Start;     // chip byte address; HALS0BUF_NONE when the dwell kept nothing
    uint32_t Len;       // bytes
    smc0blk_t* Host;    // host copy, once made
    halCtx_t* Owner;    // the chip layer that cut it (hals0buf_Collect); null before
};

// The dwell record fields the data buffers use (the monitoring engine's dwell holds them).
struct hals0bufDwell_t {
    uint32_t Flags;                     // smc1sched_flag_Stats 0x04, RER 0x20, TDPD 0x800, PD 0x40
    hals0bufData_t Data[HALS0BUF_N];    // by buffer
    void* Owner;                        // the engine's dwell
};

// Buffer control record.
struct hals0bufCtrl_t {
    uint32_t Regs;          // byte offset of the buffer's 8 registers
    uint32_t BlkSize;       // bytes per block
    uint32_t AlignMask;     // block alignment - 1
    int32_t Total;          // data collected, 32-byte units
    uint32_t MaxUsed;       // most data one dwell produced, bytes
    uint8_t NeedMore;       // blocks still to supply
    uint8_t Toggle;         // 1: the next block goes to pong
    smc0blk_t* Tail;        // last block linked
    smc0blk_t* Current;     // block holding wrAddr
    uint32_t wrAddr;        // chip address up to which the stream is handed out
    smc0blk_t* Head;        // oldest block still held
    smc0blk_t* Spare;       // allocated, not programmed
};
// The data buffers' part of the chip layer (hal_ctx.h). The completion hands finished dwells to
// the chip layer's interface (dwellDone, then dmaIn).
struct hals0bufState_t {
    hals0bufCtrl_t ctrl[HALS0BUF_N] = {};
    // Pools the buffers draw from (L0_ZUrN, L0_Host); set by the chip start-up.
    smc0poolV_t* chipPool = nullptr;
    smc0poolV_t* hostPool = nullptr;
    std::deque<hals0bufDwell_t*> completion;  // dwells waiting for their copies, oldest first
    // Times the chip dropped records, by buffer; the server reads them on its own threads.
    std::atomic<uint32_t> overruns[HALS0BUF_N] = {};
    hals0tmrOwned_t retry{};                   // looks for blocks again while a buffer is short
};
