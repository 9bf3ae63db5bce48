#pragma once

// DSP call manager: queues signal-processing calls by priority, keeps parent/child order,
// runs host routines on the DSPM task, batches engine calls, completes and cancels calls.

#include <cstdint>
#include <functional>

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/kernel/pe_types.h"

constexpr int DSPM_NPRI = 8;
// The table's 22 programs and one host program of our own (the jammer's sweep search).
constexpr int DSPM_NFUNC = 23;
constexpr int DSPM_BATCH_MAX = 30;
constexpr int DSPM_DMA_MAX = 4;
constexpr int DSPM_READY_MAX = 4;

// Call flags.
constexpr uint8_t dspm_call_REPEAT = 0x01;
constexpr uint8_t dspm_call_BUSY = 0x02;
constexpr uint8_t dspm_call_FREE = 0x04;
constexpr uint8_t dspm_call_DONE = 0x08;
constexpr uint8_t dspm_call_MOD_EARLY = 0x10;
constexpr uint8_t dspm_call_ENGINE = 0x20;
constexpr uint8_t dspm_call_ABORT = 0x40;
constexpr uint8_t dspm_call_SAMEPRI = 0x80;

// Flags2.
constexpr uint8_t dspm_f2_READY = 0x08;
constexpr uint8_t dspm_f2_COPY = 0x10;
constexpr uint8_t dspm_f2_CHILD_DMA = 0x20;
constexpr uint8_t dspm_f2_CHILD_RUN = 0x40;
constexpr uint8_t dspm_f2_CHILD_WAIT = 0x80;

// Slot flags.
// An input the routine reads from its block itself (dspm_ReadSamples), as the engine reads card
// memory: no host copy is made, so a long window does not take its size from the host pool.
constexpr uint8_t dspm_slot_INPLACE = 0x08;
constexpr uint8_t dspm_slot_KEEP = 0x10;
constexpr uint8_t dspm_slot_HOST = 0x20;
constexpr uint8_t dspm_slot_OUT = 0x40;
constexpr uint8_t dspm_slot_IN = 0x80;

// A block of one of the engine memory pools (host or card memory), as the call manager sees it.
constexpr uint8_t dspm_blk_HOST = 0x20;     // in host memory
constexpr uint8_t dspm_blk_WRITTEN = 0x40;  // filled by the engine or the input copy
constexpr uint8_t dspm_blk_RING = 0x80;     // read as a ring
constexpr uint8_t dspm_blk_CHIP = 0x01;     // Addr holds a chip byte address: input copies read the chip
struct dspm_blk_t {
    uint8_t* Addr;   // the block's bytes
    uint32_t Size;   // bytes
    uint8_t Flags;   // dspm_blk_*
};

struct dspm_call_t;
struct dspmCtx_t;
struct halCtx_t;
struct dspm_queue_t {
    dspm_call_t* head;  // first call
    dspm_call_t* tail;  // last call
    int16_t count;      // calls queued
    uint8_t flags;      // 0x40 Done queue, 0x80 host-run queue
    uint8_t spare;
    uint8_t* mask;      // priority mask whose bit Pri is set while non-empty, or none
};

struct dspm_slot_t {
    dspm_blk_t* data;  // block holding the samples
    dspm_blk_t* copy;  // block allocated by the manager, or none
    int32_t offset;    // first sample
    int32_t count;     // samples
    uint8_t width;     // bits per I or Q component: 8, 10, 12 or 16
    uint8_t flags;     // dspm_slot_*
    uint8_t pre;       // zero samples fed before the stream
    uint8_t post;      // zero samples fed after the stream
};

constexpr int DSPM_NPARAM = 64;

struct dspm_call_t {
    dspm_call_t* next;         // queue link
    dspm_call_t* prev;         // queue link
    dspm_queue_t* queue;       // queue holding the call, or none
    dspmCtx_t* Mgr;            // the call manager it was queued on (dspm_Req)
    dspm_call_t* parent;       // call whose completion this one waits for
    dspm_call_t* firstChild;   // newest child
    dspm_call_t* nextSibling;  // next older sibling
    void* entry;               // pulse-list entry the call works for
    dspm_call_t* nextOfEntry;  // link in that entry's call list
    uint8_t Pri;               // 0..7, 7 most urgent
    uint8_t Func;              // function table index
    uint8_t Flags;             // dspm_call_*
    uint8_t Flags2;            // dspm_f2_*
    uint8_t cnt0;              // words of constant block 0
    uint8_t cnt1;              // words of constant block 1
    const uint32_t* tmp0;      // constant block 0 (engine calls; the pair counts only when set)
    const uint32_t* tmp1;      // constant block 1
    void (*Callback)(dspm_call_t* call);  // completion; owns the call from then on
    dspm_slot_t slot[3];       // sample buffers: 0 and 1 inputs, 2 output as a rule
    int32_t done;              // slot-0 samples already copied in; engine: lead-in start
    int32_t lead;              // slot-0 lead-in samples (0: none)
    uint32_t Param[DSPM_NPARAM];  // the function's own parameters
    uint32_t User[8];          // host routine's words
    void* HostObject;          // what the host routine works on, or none
    void* List;                // owning pulse list
    void* Pulse;               // the pulse
    uint8_t DelMark;           // 2: deleted by the tag-delete hook
    uint32_t UserWord;         // caller's word
    uint32_t InstId;           // instance id
    void* Tag;                 // the call's tag
    uint32_t TmplVal;          // template value
    uint32_t TmplId;           // template id
};

// Host routine: slot 0, slot 2 and slot 1 samples (block address + offset x 4, or none).
using dspm_host_t = void (*)(dspm_call_t* call, uint32_t* s0, uint32_t* s2, uint32_t* s1);
using dspm_pre_t = int (*)(dspm_call_t* call);  // non-zero: no run, complete as aborted
// A program's parameter block: 16-bit words in order, and two work bytes (zero samples fed to
// the engine before and after slot 0's stream); returns the words written.
using dspm_fill_t = int (*)(const dspm_call_t* call, uint16_t* words, uint8_t work[2]);

// Function descriptor (table index = Func).
struct dspm_func_t {
    dspm_host_t pfnHost;
    dspm_pre_t pfnPre;
    void (*pfnCnf)(dspm_call_t* call, uint32_t* frame);  // present: an engine function
    dspm_fill_t pfnFill;    // the program's parameter block, which pfnCnf sends when on the engine
    uint32_t iPort[3];      // engine port per slot
    const uint32_t* pCode;  // code image
    uint32_t codeAddr;      // its place in engine code memory once loaded
    uint8_t iCodeSize;      // code words
    uint8_t iCnfSize;       // configuration words
    uint8_t iCnfDest;       // 8-byte units: where the constant blocks go
    uint8_t iFlags;         // 0x80 constants unswapped, 0x40 configuration unswapped
    uint8_t iCnfOff;        // first configuration word
};

// What the call manager uses of the monitoring engine, the classifiers and the chip: pools,
// pulse-list entries, wake-ups and the engine; given at creation (dspm_Create). Unset hooks do
// nothing (allocation fails).
struct dspm_env_t {
    std::function<dspm_blk_t*(uint32_t bytes, int pri, bool host)> alloc;  // 128-byte aligned pool block
    std::function<void(dspm_blk_t* blk)> free;
    std::function<void(dspm_call_t* call)> freeCall;                     // back to L2_CALLS
    dspm_call_t** (*entryCalls)(void* entry) = nullptr;                  // head of an entry's call list
    bool (*entryHeld)(void* entry) = nullptr;                            // hold byte or count non-zero
    void (*entrySetPri)(void* entry, int pri) = nullptr;                 // raise the entry's priority
    void (*entryDel)(void* entry) = nullptr;                             // remove the pulse from its list
    uint8_t (*dwellPriMask)(void* dwell) = nullptr;
    // Every pulse-list entry of a dwell's pulses, one at a time (idx from 0), none at the end.
    void* (*dwellEntry)(void* dwell, int idx) = nullptr;
    void (*countTriage)(void* dwell) = nullptr;                          // dwells with cancelled calls
    std::function<void()> wakeL2;
    void (*classIdle)() = nullptr;
    std::function<void()> sendWake;      // the wake message to the DSPM component
    std::function<void()> startTimer;    // the 1 ms timer (default: the chip timer)
    // A stand-in for the card's engine (tests of the queues): starts a batch, whose end comes
    // with dspm_EngineDone. Unset: batches go to the card's engine on DMA channels 0-2.
    std::function<void(dspm_call_t* const* batch, int n)> engineStart;
    std::function<void()> kickWatchdog;
    // After an engine death: starts the "~DEATH" capture of the call and its dwell, whose
    // completion stops the daemon; false when the call has no dwell (the daemon stops at once).
    std::function<bool(dspm_call_t* call)> deathCapture;
};

// The 1 ms timer with the call manager it belongs to: its callback's way back.
struct dspmTimer_t {
    hals0tmr_t tmr;             // first, so the chip timer's address is the record's
    dspmCtx_t* owner;           // the call manager whose dspm_Init armed it
};

struct dspm_t {
    dspm_queue_t PreCommit[DSPM_NPRI];
    dspm_queue_t MOlK[DSPM_NPRI];
    dspm_queue_t DSPM[DSPM_NPRI];
    dspm_queue_t Done;
    uint8_t maskPreCommit;
    uint8_t maskMOlK;
    uint8_t maskDSPM;
    dspm_call_t* CanList;              // cancelled, callbacks to run
    dspm_call_t* SaveMOlK;             // calls of the current batch
    dspm_call_t* Batch[DSPM_BATCH_MAX];  // current batch in engine order
    int nBatch;
    dspm_call_t* SaveDMA[DSPM_DMA_MAX];  // calls with input copies in flight
    dspm_call_t* Ready[DSPM_READY_MAX];  // host calls whose inputs are complete
    int nReady;
    uint8_t readyPri;                  // Pri of the last ready call
    int32_t canDepth;                  // callbacks of cancelled calls wait for 0
    uint8_t cbRan;                     // a callback ran since the idle hook
    uint8_t canPriFloor;               // lowest pri dspm_CanPriSingle may try
    uint8_t engState;                  // 0 idle, 1 wanted, 2 busy, 3 dead
    uint8_t dmaWanted;                 // input copies wanted
    uint8_t codeLoaded;
    uint8_t wakeHeld;                  // the wake message is held by SMC L0
    dspm_call_t* lastRun;              // host call run in the previous pass
    uint8_t holdL2;                    // dspm_RunC is queueing its own completion: L2's wake may wait
    uint8_t l2Owed;                    // such a completion has not woken SMC L2 yet
    uint64_t l2OwedSince;              // chip time of the first such completion
    dspmTimer_t timer;                 // 1 ms timer
    uint32_t batches;                  // batches started
    int executing;                     // batch index the engine is running, -1 none
    uint8_t engineFinished;            // the engine ended its batch; the timer takes it up
    smc0blk_t* memTestStage;           // the memory test's code and parameters while it runs
    smc0blk_t* WorkHost;               // staging area: 16 KiB of L2_Host
    smc0blk_t* WorkZUrN;               // 512 zero bytes and every function's code, in chip memory
    uint8_t codeLoading;               // the code is on its way to chip memory
    uint8_t onCard;                    // the current batch runs on the card's engine
    uint32_t stageUsed;                // staging bytes the current batch took
    uint32_t ch0Descs;                 // descriptors of channel 0's list for the current batch
};

// The DSP call manager as one record: its interface, control block, function table, memory
// test settings and the DSPM component's state. The daemon's stack creates it; its functions
// take it, or find it through the call they are given. Tests create a fresh one for every test.
struct dspmCtx_t {
    dspm_env_t env;
    halCtx_t* hal = nullptr;  // the chip layer: its L2 pools and trace bytes
    dspm_t dspm{};
    dspm_func_t dspm_FuncTab[DSPM_NFUNC] = {};  // filled by the functions' owners at start-up
    uint32_t dspm_MemTestSize = 0;  // bytes
    uint8_t dspm_MemTestMode = 0;   // 0x01 whole, 0x20 repeat, 0x40 done, 0x80 failures not fatal
    uint32_t dspm_MemTestFail = 0;  // bad words found
    // Programs (bit per number) whose calls go to the engine batch although they have a host
    // routine: the card's engine runs the routine on the streams the batch sends (dspm_ProgsOnEngine).
    uint32_t progsOnEngine = 0;
    // Block records over the chip layer's pool descriptors (dspm_PoolAlloc): host, card.
    struct {
        smc0poolV_t* pool = nullptr;
        dspm_blk_t* blk = nullptr;
        uint16_t n = 0;
    } shadows[2];
    // The DSPM component (dspm_comp.h).
    void (*returnWake)(peMsgHandle_t msg) = nullptr;  // where a received wake goes back to; unset: kept
    peMsgHandle_t wakeMsg = 0;
    int wdIndex = -1;
    intptr_t wdKey = 0;
};
// Blocks from the chip layer's L2_Host and L2_ZUrN pools (128-byte aligned), as the daemon's
// call manager takes them; the pools have no lock of their own, these take the engine lock.
dspm_blk_t* dspm_PoolAlloc(dspmCtx_t& m, uint32_t bytes, int pri, bool host);
void dspm_PoolFree(dspmCtx_t& m, dspm_blk_t* blk);

// Creates a fresh call manager on the chip layer `hal`, the current one from now on (the
// previous one ends).
dspmCtx_t* dspm_Create(const dspm_env_t& env, halCtx_t& hal);
void dspm_Destroy();
// The current call manager (tests); the process aborts when there is none.
dspmCtx_t& dspm_Ctx();
// The call manager a call was queued on; the process aborts when it was never queued.
dspmCtx_t& dspm_Of(const dspm_call_t* call);

// Longest a completion waits for its wake of SMC L2 while dspm_RunC keeps running calls (1 ms).
constexpr uint32_t DSPM_L2_WAKE_HOLD_US = 1000;

// Channel entry limits at which a batch closes early.
constexpr int DSPM_CH0_SRC_MAX = 246;
constexpr int DSPM_CH1_SRC_MAX = 251;
constexpr int DSPM_CH1_DST_MAX = 254;
constexpr int DSPM_CH2_DST_MAX = 254;

void dspm_Init(dspmCtx_t& m);
// Queues a call on the manager (which the call remembers from now on).
dspm_call_t* dspm_Req(dspmCtx_t& m, dspm_call_t* call);
void dspm_Commit(dspmCtx_t& m);
void dspm_CanSingle(dspm_call_t* call);
void dspm_CanList(dspmCtx_t& m, void* entry);
int dspm_CanDwell(dspmCtx_t& m, void* dwell);
int dspm_CanPriSingle(dspmCtx_t& m, int pri);
void dspm_Free(dspm_call_t* call);
void dspm_SetPri(dspm_call_t* call, int pri);
void dspm_Dump(dspmCtx_t& m);

void dspm_QueueAdd(dspmCtx_t& m, dspm_call_t* call, dspm_queue_t* queue);
void dspm_QueueRemove(dspmCtx_t& m, dspm_call_t* call);
void dspm_Wake(dspmCtx_t& m);
void dspm_ArmCommit(dspmCtx_t& m);
void dspm_ArmRunC(dspmCtx_t& m);
void dspm_RunDone(dspmCtx_t& m);
void dspm_RunC(dspmCtx_t& m);
void dspm_DmaIn(dspmCtx_t& m);
void dspm_Sched(dspmCtx_t& m);
void dspm_TimerCb(hals0tmr_t* tmr);
// Starts the 1 ms chip timer (the usual env.startTimer; engine lock held).
void dspm_StartChipTimer(dspmCtx_t& m);
void dspm_EngineDone(dspmCtx_t& m);  // the engine stand-in finished the current batch
uint8_t dspm_EngineDeath(dspmCtx_t& m, int executing);  // batch index the engine was executing, or -1
// The chip layer's engine-death handler: the function index of the call that was running, or -1.
// On the card the call is found by counting the configuration transfers of channel 0's list up
// to the descriptor the channel is at.
int dspm_EngineDeathHook(dspmCtx_t& m);
// Engine addresses of a batch: code memory (bit 24 marks a program's start), configuration
// words, the batch's end register, and the mark that starts a call's streams on a data port.
constexpr uint32_t DSPM_ENGINE_BASE = 0x80000000;
constexpr uint32_t DSPM_ENGINE_MARK = 0x01000000;
constexpr uint32_t DSPM_ENGINE_CODE = 0x800;
constexpr uint32_t DSPM_ENGINE_CONFIG = 0x90000000;
constexpr uint32_t DSPM_ENGINE_END = 0x8C000000;
// Zero samples a pre or post count of n feeds (whole words of 8-bit zeros).
inline int32_t dspm_ZeroSamples(uint8_t n) { return n ? ((n * 2 + 2) & ~3) / 2 : 0; }

// Bytes of count samples of width w (two components of w bits each).
inline uint32_t dspm_Bytes(int32_t count, uint8_t width) { return (uint32_t(count) * width + 3) / 4; }

// Samples [from, from + n) of an input slot (counted from its offset) as 16-bit I/Q words, read
// from its block in host or card memory; for a routine whose slot is read in place. A block in
// card memory is read through manager `m` (the call's); a host block needs none.
void dspm_ReadSamples(const dspmCtx_t* m, const dspm_slot_t& slot, int32_t from, int32_t n, uint32_t* dst);
