/*
 * Takes signal-processing calls from request to callback, running them on the chip's engine or on
 * a host task. dspm_Req prepares a call's buffers and parks it in PreCommit; dspm_Commit sorts it
 * into MOlK for the engine or DSPM for the host. dspm_Sched runs the engine's calls in batches,
 * while dspm_DmaIn fills input copies that host calls need before dspm_RunC runs them. Finished
 * calls gather in Done, and the next dspm_Commit runs their callbacks; cancelled ones mostly leave
 * through CanList. The queues, masks and state flags in dspmCtx_t are shared by these paths, with
 * wrap_Lock around most queue changes.
 */
#include "sensor/src/dspm/dspm_main.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sensor/src/hal/hal.h"
#include "sensor/src/hal/hals0_buf.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The call manager created last.
std::unique_ptr<dspmCtx_t> current;

// Ends the current call manager: its block records go with it.
void release() {
    if (!current)
        return;
    // The record arrays come from calloc and are reached through the manager, so they are freed
    // before the reset. An array that was not yet made is null, which free accepts.
    for (auto& s : current->shadows)
        std::free(s.blk);
    current.reset();
}

}  // namespace

// Only one manager exists at a time: creating a new one ends the previous one, and pointers to
// that one are dead afterwards. The hooks are copied, but the chip layer is kept by address and
// must outlive the manager. The returned pointer stays owned by `current`, so the caller must not
// delete it.
dspmCtx_t* dspm_Create(const dspm_env_t& env, halCtx_t& hal) {
    release();
    current = std::make_unique<dspmCtx_t>();
    current->env = env;
    current->hal = &hal;
    return current.get();
}

void dspm_Destroy() { release(); }

namespace {

// The block records over one pool's descriptors, made afresh when the pool changed.
auto& shadowFor(dspmCtx_t& m, smc0poolV_t* pool) {
    // Index 0 is the host pool; a pool that is not L2_Host lands in index 1.
    auto& s = m.shadows[pool == &m.hal->wrap.L2_Host ? 0 : 1];
    // Record k stands for descriptor k, so the array has to match the pool's descriptor count.
    // Remaking it ends the records handed out from the old array, so a pool may only change while
    // none of its blocks is in use.
    if (s.pool != pool || s.n != pool->nDesc) {
        std::free(s.blk);
        s.blk = static_cast<dspm_blk_t*>(std::calloc(pool->nDesc, sizeof(dspm_blk_t)));
        s.pool = pool;
        s.n = pool->nDesc;
    }
    return s;
}

}  // namespace

// Returns null when the pool has no block to give. The record is found by the descriptor's index,
// and dspm_PoolFree uses the same index to get back to the descriptor. The lock covers both the
// allocation and the record array, which may be remade here.
dspm_blk_t* dspm_PoolAlloc(dspmCtx_t& m, uint32_t bytes, int pri, bool host) {
    smc0poolV_t* pool = host ? &m.hal->wrap.L2_Host : &m.hal->wrap.L2_ZUrN;
    const int sr = wrap_Lock(*m.hal, "smc0poolV_alloc");
    smc0blk_t* b = smc0poolV_alloc(pool, pri & 7, bytes, 127);
    dspm_blk_t* d = nullptr;
    if (b) {
        auto& s = shadowFor(m, pool);
        d = &s.blk[b - pool->Desc];
        // For a chip block this is a chip address widened to a pointer, which the host cannot read
        // through. Code that follows Addr has to look at dspm_blk_CHIP first, as dspm_ReadSamples
        // and dspm_DmaIn do.
        d->Addr = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(b->Addr));
        d->Size = b->Size;
        d->Flags = host ? dspm_blk_HOST : dspm_blk_CHIP;
    }
    wrap_Unlock(*m.hal, sr);
    return d;
}

// Finds the owning pool by testing which record array the pointer lies in, so only records from
// dspm_PoolAlloc may come here; null is ignored and a foreign pointer stops the program. The
// record is cleared before the lock is let go, because the same descriptor may be handed out again
// right after.
void dspm_PoolFree(dspmCtx_t& m, dspm_blk_t* blk) {
    if (!blk)
        return;
    for (auto& s : m.shadows) {
        if (s.blk && blk >= s.blk && blk < s.blk + s.n) {
            const int sr = wrap_Lock(*m.hal, "smc0poolV_free");
            smc0poolV_free(&s.pool->Desc[blk - s.blk]);
            *blk = dspm_blk_t{};
            wrap_Unlock(*m.hal, sr);
            return;
        }
    }
    halFatal(*m.hal, "smc0_pool", __LINE__, "blk >= pool->Start && blk < pool->End");
}

dspmCtx_t& dspm_Ctx() {
    // Without a manager there is no chip layer to log or stop through, so the message goes to
    // stderr and the process aborts.
    if (!current) {
        std::fputs("the DSP call manager is used before it was created\n", stderr);
        std::abort();
    }
    return *current;
}

// dspm_Req stores the manager before it runs any hook or callback, so those can come here with
// just the call. The test for an unqueued call works only if the caller starts with Mgr null.
dspmCtx_t& dspm_Of(const dspm_call_t* call) {
    if (!call->Mgr) {
        std::fputs("a DSP call is used before it was queued\n", stderr);
        std::abort();
    }
    return *call->Mgr;
}

#define DSPM_ASSERT(hal, cond) HAL_CHECK(hal, "dspm_main", cond)

namespace {

// Highest set bit of a priority mask, -1 for none.
int msb(uint8_t mask) { return mask ? std::bit_width(unsigned(mask)) - 1 : -1; }

bool isEngine(const dspm_call_t* c) { return (c->Flags & dspm_call_ENGINE) != 0; }
bool isDone(const dspm_call_t* c) { return (c->Flags & dspm_call_DONE) != 0; }
bool isAborted(const dspm_call_t* c) { return (c->Flags & dspm_call_ABORT) != 0; }
// A cancelled parent does not count as clear, since cancelOne takes its DONE flag away; its
// children are cancelled along with it instead of being run.
bool parentClear(const dspm_call_t* c) { return !c->parent || isDone(c->parent); }

// Input copies still to be filled before a host call can run.
bool copiesPending(const dspm_call_t* c) {
    // Only slots 0 and 1 get input copies, as in dspm_DmaIn. A finished copy has become the slot's
    // data, and dspm_Req makes an output's data its copy from the start, so neither counts as
    // pending.
    for (int s = 0; s < 2; ++s)
        if (c->slot[s].copy && c->slot[s].copy != c->slot[s].data)
            return true;
    return false;
}

// Finds which of the three priority arrays the queue lies in and returns the queue for `pri` in
// that same array: &MOlK[2] with priority 5 gives &MOlK[5]. Done lies in none of them and gives
// null, which is how dspm_SetPri leaves a finished call alone.
dspm_queue_t* priQueueOfKind(dspmCtx_t& m, dspm_queue_t* q, int pri) {
    dspm_t& dspm = m.dspm;
    for (dspm_queue_t* base : {dspm.PreCommit, dspm.MOlK, dspm.DSPM})
        if (q >= base && q < base + DSPM_NPRI)
            return base + pri;
    return nullptr;
}

// Sets cbRan so that dspm_Commit runs the idle hook afterwards. The trace byte is saved and put
// back because a callback may itself cause further callbacks. The callback may free the call, so
// the call is not touched after it returns.
void callCallback(dspmCtx_t& m, dspm_call_t* c) {
    dspm_t& dspm = m.dspm;
    dspm.cbRan = 1;
    uint8_t saved = m.hal->wrap.trace[3];
    m.hal->wrap.trace[3] = c->Func | 0x80;
    c->Callback(c);
    m.hal->wrap.trace[3] = saved;
}

void blkFree(dspmCtx_t& m, dspm_blk_t*& b) {
    const dspm_env_t& dspm_env = m.env;
    if (b && dspm_env.free)
        dspm_env.free(b);
    b = nullptr;
}

// When the ready list is full, more copies are asked for only if this call ranks above readyPri,
// the priority of the call added to the list last.
void armDmaIfRoom(dspmCtx_t& m, const dspm_call_t* c) {
    dspm_t& dspm = m.dspm;
    if (dspm.nReady < DSPM_READY_MAX || c->Pri > dspm.readyPri)
        dspm_ArmRunC(m);
}

// Marks one call (and its children) cancelled; lock held.
void cancelOne(dspmCtx_t& m, dspm_call_t* c) {
    dspm_t& dspm = m.dspm;
    // DONE and ABORT exclude each other here: a call that had finished but whose callback has not
    // run yet turns into a cancelled one.
    c->Flags &= ~dspm_call_DONE;
    c->Flags |= dspm_call_ABORT;
    // A call outside the queues is being run or sits in an engine batch; it only gets the flag,
    // and dspm_RunC or retireBatch sends it to Done later. A queued call with a copy under way
    // leaves its queue, but dspm_DmaIn still holds it in SaveDMA and finishes it there. The rest
    // go on CanList, which uses the same `next` link as the queues, so the removal has to come
    // first.
    if (c->queue) {
        dspm_QueueRemove(m, c);
        c->Flags &= ~dspm_call_MOD_EARLY;
        if (!(c->Flags & dspm_call_BUSY)) {
            c->next = dspm.CanList;
            dspm.CanList = c;
        }
    }
    // Children are pushed after their parent and CanList is taken from the front, so queued
    // children get their callbacks before the parent: parent P with child A leaves the list as A,
    // P.
    for (dspm_call_t* k = c->firstChild; k; k = k->nextSibling)
        if (!(k->Flags & (dspm_call_ABORT | dspm_call_FREE)))
            cancelOne(m, k);
}

void endCancel(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    // Only the cancel that brings the depth back to 0 runs the callbacks, and its callers have let
    // go of the lock by then. While dspm_CanPriSingle drains CanList at depth 1, a cancel made
    // inside a callback goes 1, 2, 1 and leaves its calls to that loop.
    if (--dspm.canDepth == 0)
        dspm_RunDone(m);
}

// Used for a call that never reached a queue. The callback runs inside dspm_Req on the requester's
// own thread and may free the call, so dspm_Req returns null right after without touching it. The
// ABORT flag also lets dspm_Free accept the call.
void completeAtOnce(dspmCtx_t& m, dspm_call_t* c) {
    c->Flags |= dspm_call_ABORT;
    callCallback(m, c);
}

// Sample `at` of width W from `src` as a 16-bit I/Q word.
template <unsigned W>
inline uint32_t unpackOne(const uint8_t* src, uint64_t at) {
    const uint64_t bit = at * 2 * W;
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, src + bit / 8, 8);  // one load where the bytes lie in order
    } else {
        for (unsigned b = 0; b < 8; ++b)
            v |= uint64_t(src[bit / 8 + b]) << (8 * b);
    }
    v >>= bit % 8;
    constexpr uint32_t mask = (1u << W) - 1;
    const uint32_t i = uint32_t(v) & mask, q = uint32_t(v >> W) & mask;
    return ((i << (16 - W)) & 0xFFFF) | ((q << (16 - W)) << 16);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Where each of a group's eight samples of width W lies: lanes 0-3 read the group's first 16
// bytes and lanes 4-7 the 16 from sample 4's byte; a lane takes the four bytes from its sample's
// byte and shifts them down by the sample's bit within that byte.
template <unsigned W>
struct GroupLayout {
    alignas(32) int8_t bytes[32];
    alignas(32) int32_t shift[8];
    constexpr GroupLayout() : bytes{}, shift{} {
        for (unsigned j = 0; j < 8; ++j) {
            // Sample 4 starts 4 * 2W bits into the group, which is W bytes. The byte indices count
            // from there for the upper lanes because the shuffle works within each 128-bit half.
            // For W = 10, sample 5 starts at bit 100: byte 12, so index 2 in the upper half, with
            // a shift of 4.
            const unsigned from = j < 4 ? 0 : 4 * W / 4;
            for (unsigned b = 0; b < 4; ++b)
                bytes[4 * j + b] = int8_t(j * W / 4 - from + b);
            shift[j] = int32_t(2 * W * j % 8);
        }
    }
};

// unpackOne for whole groups of eight samples (W of 8, 10 or 12), eight lanes at a time. Reads
// up to 8 bytes past the last group, as unpackOne does past the last sample.
template <unsigned W>
__attribute__((target("avx2"))) void unpackGroupsAvx2(const uint8_t* src, int32_t groups, uint32_t* dst) {
    static constexpr GroupLayout<W> kLayout;
    const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLayout.bytes));
    const __m256i shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLayout.shift));
    const __m256i mask = _mm256_set1_epi32((1 << W) - 1);
    for (int32_t g = 0; g < groups; ++g) {
        // Eight samples of 2W bits take 2W bytes, 20 for W = 10. The upper load starts at byte W
        // and reads 16, so it passes the group's end by 16 - W bytes: 8, 6 or 4 for the widths 8,
        // 10 and 12.
        const uint8_t* group = src + size_t(g) * 2 * W;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + W));
        const __m256i v = _mm256_srlv_epi32(_mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), bytes), shift);
        const __m256i i = _mm256_slli_epi32(_mm256_and_si256(v, mask), 16 - W);
        const __m256i q = _mm256_slli_epi32(_mm256_srli_epi32(v, W), 32 - W);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * g), _mm256_or_si256(i, q));
    }
}

bool hasAvx2() {
    // The processor is asked once and the answer kept. unpackGroupsAvx2 is compiled for AVX2
    // whatever the rest of the build targets, so it may only be called after this returned true.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Unpacks `n` samples of width W from `src` starting at sample `first` into 16-bit I/Q words;
// eight samples are whole bytes, so from the first multiple of eight on every offset is known.
template <unsigned W>
void unpackW(const uint8_t* src, int32_t first, int32_t n, uint32_t* dst) {
    int32_t k = 0;
    // Takes single samples until the position is a multiple of eight, where a group starts on a
    // whole byte. With first = 5, three samples are taken here and the groups start at sample 8.
    for (; k < n && ((first + k) & 7); ++k)
        dst[k] = unpackOne<W>(src, uint64_t(first + k));
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (W != 16)
        if (hasAvx2()) {
            const int32_t groups = (n - k) / 8;
            // One sample is 2W bits or W / 4 bytes; the division is exact here because a whole
            // group remains only once first + k is a multiple of eight.
            unpackGroupsAvx2<W>(src + uint64_t(first + k) * W / 4, groups, dst + k);
            k += 8 * groups;
        }
#endif
    // After the AVX2 path fewer than eight samples are left, so this loop works only where that
    // path was not taken. Within a group the offsets depend on j alone, so unrolling turns them
    // into constants.
    for (; k + 8 <= n; k += 8) {
        const uint8_t* group = src + uint64_t(first + k) * W / 4;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            dst[k + j] = unpackOne<W>(group, uint64_t(j));
    }
    for (; k < n; ++k)
        dst[k] = unpackOne<W>(src, uint64_t(first + k));
}

// Unpacks `n` samples of width w (8, 10, 12 or 16) from `src` starting at sample `first` into
// 16-bit I/Q words. Reads up to 8 bytes past the last sample.
void unpack(const uint8_t* src, int32_t first, int32_t n, uint8_t w, uint32_t* dst) {
    // Any width other than 8, 10 or 12 is read as 16 here; dspm_DmaIn stops on an invalid width
    // before it gets this far.
    switch (w) {
    case 8: unpackW<8>(src, first, n, dst); break;
    case 10: unpackW<10>(src, first, n, dst); break;
    case 12: unpackW<12>(src, first, n, dst); break;
    default: unpackW<16>(src, first, n, dst); break;
    }
}

// Samples of a block in chip memory, read through the memory window from the group of eight
// samples that holds the first one (a group always fills whole words).
void copyFromChip(const dspmCtx_t& m, const dspm_blk_t* blk, int32_t first, int32_t n, uint8_t w, uint32_t* dst) {
    // Starting at the group keeps the read on a word boundary of the block, since a group is 16,
    // 20, 24 or 32 bytes. With first = 13 and w = 10, the group is 8, the byte offset 20, and
    // unpacking begins at sample 5 of what was read.
    const int32_t group = first & ~7;
    const uint32_t byteOff = uint32_t(group) * w / 4;
    const int32_t rel = first - group;
    const uint32_t words = (dspm_Bytes(rel + n, w) + 3) / 4;
    // The length is rounded up to whole words, so the block must have room for the last word in
    // full and not just for the last sample.
    DSPM_ASSERT(*m.hal, byteOff + words * 4 <= blk->Size);
    // Each reading thread keeps its buffer: a chunk's is over glibc's mapping threshold, and made
    // for every chunk it went to the kernel and back or broke up the thread's heap.
    static thread_local std::vector<uint32_t> raw;
    // The buffer only grows, so words of an earlier, longer chunk may follow this one. That is why
    // the two words after the data are zeroed on each call and not only when the buffer is
    // resized; they are the 8 bytes unpack may read past the end.
    if (raw.size() < words + 2)
        raw.resize(words + 2);
    raw[words] = raw[words + 1] = 0;  // unpack reads a little past the last sample
    const uint32_t chipAddr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blk->Addr));
    hals0misc_ReadChipMem(*m.hal, raw.data(), chipAddr + byteOff, static_cast<int32_t>(words));
    unpack(reinterpret_cast<const uint8_t*>(raw.data()), rel, n, w, dst);
}

}  // namespace

// Copies samples [from, from + n) of the slot, counted from slot.offset, as 16-bit I/Q words; n =
// 0 writes nothing. `m` may be null only when the slot's block is not in chip memory, since that
// path needs the manager's chip layer and lock.
void dspm_ReadSamples(const dspmCtx_t* m, const dspm_slot_t& slot, int32_t from, int32_t n, uint32_t* dst) {
    if (!(slot.data && from >= 0 && n >= 0 && from + n <= slot.count)) {
        if (m)
            halFatal(*m->hal, "dspm_main", __LINE__, "slot.data && from >= 0 && n >= 0 && from + n <= slot.count");
        std::abort();  // a routine run outside the manager has no chip layer to stop through
    }
    // Card memory is read through the one memory window that the input copies also use: a
    // chunk at a time under the lock.
    constexpr int32_t kChunk = 0x10000;
    for (int32_t done = 0; done < n;) {
        // Letting go of the lock between chunks gives other users of the window a turn. 100000
        // samples are read as 65536 and then 34464.
        const int32_t k = std::min(n - done, kChunk);
        const int32_t first = slot.offset + from + done;
        if (slot.data->Flags & dspm_blk_CHIP) {
            const dspmCtx_t& manager = *m;  // card memory is read through the manager's chip layer
            const int sr = wrap_Lock(*manager.hal, "dspm_ReadSamples");
            copyFromChip(manager, slot.data, first, k, slot.width, dst + done);
            wrap_Unlock(*manager.hal, sr);
        } else if (slot.width == 16) {
            std::memcpy(dst + done, reinterpret_cast<const uint32_t*>(slot.data->Addr) + first, size_t(k) * 4);
        } else {
            unpack(slot.data->Addr, first, k, slot.width, dst + done);
        }
        done += k;
    }
}

void dspm_QueueAdd(dspmCtx_t& m, dspm_call_t* call, dspm_queue_t* q) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    call->next = nullptr;
    call->prev = q->tail;
    if (q->tail)
        q->tail->next = call;
    else
        q->head = call;
    q->tail = call;
    call->queue = q;
    // The bit is set when the queue stops being empty and is chosen by the call's priority, not by
    // the queue. A queued call's Pri must therefore match its queue and stay unchanged until it is
    // taken out; dspm_SetPri removes the call first for this reason.
    if (q->count++ == 0 && q->mask)
        *q->mask |= uint8_t(1u << call->Pri);
    // dspm_Init puts 0x40 on Done and 0x80 on the DSPM queues. PreCommit and MOlK carry neither,
    // so adding to them starts nothing by itself.
    if (q->flags & 0x40) {
        if (!dspm.holdL2) {
            if (dspm_env.wakeL2)
                dspm_env.wakeL2();
        } else if (!dspm.l2Owed) {
            // Only the first completion held back sets the time, so the hold is measured from the
            // one that has waited longest.
            dspm.l2Owed = 1;
            dspm.l2OwedSince = hals0tmr_Now(*m.hal);
        }
        // A newly finished call is something dspm_CanPriSingle can cancel, so a floor left by an
        // earlier vain attempt drops to this call's priority.
        if (dspm.canPriFloor > call->Pri)
            dspm.canPriFloor = call->Pri;
        // dspm_Commit marked this call because children were waiting for it. A host parent's
        // waiting children are engine calls, so the scheduler is asked for; an engine parent's are
        // host calls, which need the task woken or their input copies started. A cancelled parent
        // starts nothing.
        if ((call->Flags2 & dspm_f2_CHILD_WAIT) && !isAborted(call)) {
            if (!isEngine(call)) {
                dspm_ArmCommit(m);
            } else {
                if (call->Flags2 & dspm_f2_CHILD_RUN)
                    dspm_Wake(m);
                if (call->Flags2 & dspm_f2_CHILD_DMA)
                    armDmaIfRoom(m, call);
            }
        }
    } else if (q->flags & 0x80) {
        // While the parent is unfinished, its input may not exist yet; the copy is then started
        // when the parent itself reaches Done.
        if ((call->Flags2 & dspm_f2_COPY) && parentClear(call))
            armDmaIfRoom(m, call);
    }
}

// Does nothing for a call that is in no queue; dspm_DmaIn relies on this for calls that a cancel
// has already taken out. Both links are cleared, so the caller can put the call on a single list
// through `next` right away.
void dspm_QueueRemove(dspmCtx_t& m, dspm_call_t* call) {
    dspm_t& dspm = m.dspm;
    dspm_queue_t* q = call->queue;
    if (!q)
        return;
    if (call->prev)
        call->prev->next = call->next;
    else
        q->head = call->next;
    if (call->next)
        call->next->prev = call->prev;
    else
        q->tail = call->prev;
    call->next = call->prev = nullptr;
    call->queue = nullptr;
    if (--q->count == 0 && q->mask)
        *q->mask &= uint8_t(~(1u << call->Pri));
    // The ready list holds calls whose inputs are in place but which have not run. Taking one out
    // empties the whole list instead of closing the gap, and asks for another round of copies to
    // fill it again.
    if (call->Flags2 & dspm_f2_READY) {
        for (int k = 0; k < dspm.nReady; ++k)
            dspm.Ready[k]->Flags2 &= ~dspm_f2_READY;
        dspm.nReady = 0;
        dspm_ArmRunC(m);
    }
}

// engState is 0 when idle, 1 when scheduling is asked for, 2 while the memory test, the code load
// or a batch runs, and 3 once the engine has died. Only the idle state needs the timer: in state 2
// the end of the work leads back into dspm_Sched, which looks for new calls itself.
void dspm_ArmCommit(dspmCtx_t& m) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    if (dspm.engState == 0) {
        dspm.engState = 1;
        if (dspm.timer.tmr.State != hals0tmr_state_arm && dspm_env.startTimer)
            dspm_env.startTimer();
    }
}

// What this asks for is a round of input copies: dspm_TimerCb sees dmaWanted and gets dspm_DmaIn
// to run. Repeated requests before that tick count as one.
void dspm_ArmRunC(dspmCtx_t& m) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    if (dspm.dmaWanted == 0) {
        dspm.dmaWanted = 1;
        if (dspm.timer.tmr.State != hals0tmr_state_arm && dspm_env.startTimer)
            dspm_env.startTimer();
    }
}

void dspm_Wake(dspmCtx_t& m) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    // wakeHeld means the wake message is here to be sent, so several wakes before the task runs
    // become one. The flag is cleared before the hook, because a hook that cannot get a message
    // sets it again so that the next wake retries; clearing it afterwards would lose that.
    if (dspm.wakeHeld) {
        dspm.wakeHeld = 0;
        if (dspm_env.sendWake)
            dspm_env.sendWake();
    }
}

void dspm_Init(dspmCtx_t& m) {
    const auto& dspm_FuncTab = m.dspm_FuncTab;
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    // Forgets every queued call and block pointer held in this state, so it belongs before the
    // first request and not between requests.
    std::memset(&dspm, 0, sizeof dspm);
    for (int p = 0; p < DSPM_NPRI; ++p) {
        dspm.PreCommit[p].mask = &dspm.maskPreCommit;
        dspm.MOlK[p].mask = &dspm.maskMOlK;
        dspm.DSPM[p].mask = &dspm.maskDSPM;
        dspm.DSPM[p].flags = 0x80;
    }
    dspm.Done.flags = 0x40;
    dspm.wakeHeld = 1;
    // Index 0 is a valid batch entry, so "nothing executing" has to be -1.
    dspm.executing = -1;
    for (const dspm_func_t& f : dspm_FuncTab) {
        // Code takes 4 bytes per iCodeSize and the constants are placed 8 * iCnfDest bytes behind
        // the start of the code, so this keeps them apart: iCnfDest = 64 puts the constants at
        // byte 512 and allows 128 code words. The multiple of 4 below puts them on a 32-byte
        // boundary, so code rounded up to 32 bytes still ends before them.
        if (f.iCnfDest)
            DSPM_ASSERT(*m.hal, f.iCodeSize <= f.iCnfDest * 2);
        DSPM_ASSERT(*m.hal, !(f.iCnfDest & 3));
    }
    dspm.timer.tmr.Callback = dspm_TimerCb;
    dspm.timer.owner = &m;
    // The first timer tick therefore enters dspm_Sched, which begins with the memory test and the
    // code load even when no call is queued.
    dspm.engState = 1;
    if (dspm_env.startTimer)
        dspm_env.startTimer();
}

// The caller has filled in the function, priority, slots, parent and callback. Returns the call
// once it is queued in PreCommit, or null when it was completed at once; in that case its callback
// has already run and the call may be gone.
dspm_call_t* dspm_Req(dspmCtx_t& m, dspm_call_t* call) {
    dspm_func_t* const dspm_FuncTab = m.dspm_FuncTab;
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    const dspm_func_t& f = dspm_FuncTab[call->Func];
    call->Mgr = &m;
    call->queue = nullptr;
    call->next = call->prev = nullptr;
    call->firstChild = call->nextSibling = nullptr;
    // The call joins its entry's list before anything can fail, so even a call that fails below is
    // found there, and dspm_Free takes it off again.
    if (call->entry && dspm_env.entryCalls) {
        dspm_call_t** head = dspm_env.entryCalls(call->entry);
        call->nextOfEntry = *head;
        *head = call;
        if (dspm_env.entrySetPri)
            dspm_env.entrySetPri(call->entry, call->Pri);
    }
    call->Flags2 = 0;
    if (f.pfnCnf)
        call->Flags |= dspm_call_ENGINE;
    // A nonzero result from the function's own check ends the call before any block is allocated.
    if (f.pfnPre && f.pfnPre(call)) {
        completeAtOnce(m, call);
        return nullptr;
    }
    const bool host = !isEngine(call);
    for (dspm_slot_t& s : call->slot) {
        s.copy = nullptr;
        if (host) {
            s.flags |= dspm_slot_HOST;
            if (s.flags & dspm_slot_OUT)
                s.width = 16;
        }
        // A slot without samples gets no block, and neither does an output whose width is 0.
        if (s.count <= 0)
            continue;
        const bool inHost = (s.flags & dspm_slot_HOST) != 0;
        if (s.flags & dspm_slot_OUT) {
            if (s.width == 0)
                continue;
            // The engine writes one word past the samples; room for it keeps the pool intact.
            uint32_t bytes = dspm_Bytes(s.count, s.width) + (host ? 0 : 4);
            s.copy = dspm_env.alloc ? dspm_env.alloc(bytes, call->Pri, inHost) : nullptr;
            if (!s.copy) {
                completeAtOnce(m, call);
                return nullptr;
            }
            if (inHost)
                s.copy->Flags |= dspm_blk_HOST;
            // `copy` records that the block belongs to the call, and `data` is what the routines
            // use. For an output they are the same block from the start, so dspm_Free releases it
            // through `copy`.
            s.data = s.copy;
            s.offset = 0;
        } else if (host && s.data && !(s.flags & dspm_slot_INPLACE) && !((s.data->Flags & dspm_blk_HOST) && s.width == 16)) {
            // Host routines work on 16-bit words in host memory, 4 bytes a sample, so any other
            // input needs a copy unless the routine reads it in place. `data` keeps pointing at
            // the source until dspm_DmaIn has filled the copy.
            s.copy = dspm_env.alloc ? dspm_env.alloc(dspm_Bytes(s.count, 16), call->Pri, true) : nullptr;
            if (!s.copy) {
                completeAtOnce(m, call);
                return nullptr;
            }
            s.copy->Flags |= dspm_blk_HOST;
            call->Flags2 |= dspm_f2_COPY;
            call->done = 0;
        }
    }
    if (call->parent) {
        // A child of a cancelled parent would wait for a DONE flag that does not come, so it ends
        // here.
        if (isAborted(call->parent)) {
            completeAtOnce(m, call);
            return nullptr;
        }
        int sr = wrap_Lock(*m.hal, "dspm_Req");
        call->nextSibling = call->parent->firstChild;
        call->parent->firstChild = call;
        wrap_Unlock(*m.hal, sr);
        // A parent still queued is raised to its child's priority, so that an urgent child does
        // not wait behind a parent of low rank.
        if (call->parent->Pri < call->Pri)
            dspm_SetPri(call->parent, call->Pri);
    }
    int sr = wrap_Lock(*m.hal, "dspm_Req");
    // Marks the call as not yet committed; dspm_Commit or a cancel clears the flag. Nothing is
    // woken here, so the call rests until dspm_Commit runs.
    call->Flags |= dspm_call_MOD_EARLY;
    dspm_QueueAdd(m, call, &dspm.PreCommit[call->Pri]);
    wrap_Unlock(*m.hal, sr);
    return call;
}

// Finished calls come first: their callbacks and the idle hook may request new calls, and those
// are then committed in this same pass.
void dspm_Commit(dspmCtx_t& m) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    for (;;) {
        m.hal->wrap.trace[3] = 0x20;
        // The lock covers only taking the call off Done; the callback runs without it, and Done is
        // looked at afresh for each call.
        int sr = wrap_Lock(*m.hal, "dspm_Done");
        dspm_call_t* c = dspm.Done.head;
        if (c)
            dspm_QueueRemove(m, c);
        wrap_Unlock(*m.hal, sr);
        if (!c)
            break;
        callCallback(m, c);
    }
    // The idle hook may itself lead to callbacks, for instance by cancelling, so the flag is
    // cleared before the hook and the loop ends only after a round without any.
    while (dspm.cbRan) {
        m.hal->wrap.trace[3] = 0x21;
        dspm.cbRan = 0;
        if (dspm_env.classIdle)
            dspm_env.classIdle();
    }
    if (dspm.maskPreCommit) {
        m.hal->wrap.trace[3] = 0x22;
        int sr = wrap_Lock(*m.hal, "dspm_Commit");
        for (int p; (p = msb(dspm.maskPreCommit)) >= 0;) {
            dspm_call_t* c = dspm.PreCommit[p].head;
            dspm_QueueRemove(m, c);
            c->Flags &= ~dspm_call_MOD_EARLY;
            const bool parentPending = c->parent && !isDone(c->parent);
            if (isEngine(c)) {
                dspm_QueueAdd(m, c, &dspm.MOlK[c->Pri]);
                if (parentPending) {
                    // An engine parent needs no mark: selectBatch can take the child into the
                    // parent's own batch, and otherwise looks again when that batch ends. A host
                    // parent must bring the scheduler back when it finishes.
                    if (!isEngine(c->parent))
                        c->parent->Flags2 |= dspm_f2_CHILD_WAIT;
                } else {
                    dspm_ArmCommit(m);
                }
            } else {
                const bool needsCopies = (c->Flags2 & dspm_f2_COPY) != 0;
                dspm_QueueAdd(m, c, &dspm.DSPM[c->Pri]);
                if (parentPending) {
                    // Tells dspm_QueueAdd what to start when the engine parent reaches Done: the
                    // child's input copies or, with nothing to copy, the task itself.
                    if (isEngine(c->parent))
                        c->parent->Flags2 |= needsCopies ? 0xA0 : 0xC0;
                } else if (!needsCopies) {
                    // A call that needs copies does not wake the task yet; adding it to its queue
                    // has asked for the copies, and dspm_DmaIn sends the wake.
                    dspm_Wake(m);
                }
            }
        }
        wrap_Unlock(*m.hal, sr);
    }
}

namespace {

// Wakes SMC L2 for the completions held back since the last wake; lock held.
void wakeL2Owed(dspmCtx_t& m) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    if (!dspm.l2Owed)
        return;
    dspm.l2Owed = 0;
    if (dspm_env.wakeL2)
        dspm_env.wakeL2();
}

}  // namespace

// Each turn first settles the call that ran in the turn before, then picks the next one under the
// same lock, and runs it with the lock released. It returns when no call can run; a later wake
// message brings the task back.
void dspm_RunC(dspmCtx_t& m) {
    dspm_func_t* const dspm_FuncTab = m.dspm_FuncTab;
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    // A wake of SMC L2 per completion lets L2 preempt this task after every call on a shared
    // core: completions of back-to-back calls share one wake, sent when the runnable calls run
    // out or once the first of them has waited DSPM_L2_WAKE_HOLD_US. Done keeps their order.
    const uint64_t holdTicks = hals0tmr_UsToTicks64(*m.hal, DSPM_L2_WAKE_HOLD_US);
    for (;;) {
        if (dspm_env.kickWatchdog)
            dspm_env.kickWatchdog();
        int sr = wrap_Lock(*m.hal, "dspm_RunC");
        if (dspm_call_t* last = dspm.lastRun) {
            dspm.lastRun = nullptr;
            // Set only around this task's own additions to Done, under the lock, so completions
            // from elsewhere still wake L2 at once.
            dspm.holdL2 = 1;
            // A running call is in no queue, so a cancel during the run could only set its flag;
            // here it goes to Done without DONE. A repeating call with samples left in slot 0 goes
            // back to its queue marked for another input copy.
            if (isAborted(last)) {
                dspm_QueueAdd(m, last, &dspm.Done);
            } else if ((last->Flags & dspm_call_REPEAT) && last->slot[0].count > 0) {
                last->Flags2 |= dspm_f2_COPY;
                dspm_QueueAdd(m, last, &dspm.DSPM[last->Pri]);
            } else {
                last->Flags |= dspm_call_DONE;
                dspm_QueueAdd(m, last, &dspm.Done);
            }
            dspm.holdL2 = 0;
        }
        dspm_call_t* found = nullptr;
        for (uint8_t mask = dspm.maskDSPM; mask && !found;) {
            int p = msb(mask);
            mask &= uint8_t(~(1u << p));
            // Calls waiting for a parent are passed over, but the first one that is clear decides
            // for its priority. If that one still waits for its copy, later calls of the same
            // priority do not overtake it, while a call of lower priority may run.
            for (dspm_call_t* c = dspm.DSPM[p].head; c; c = c->next) {
                if (!parentClear(c))
                    continue;
                if (!(c->Flags & dspm_call_BUSY) && !copiesPending(c))
                    found = c;
                break;  // the first runnable call decides this priority
            }
        }
        if (found)
            dspm_QueueRemove(m, found);
        if (!found)
            wakeL2Owed(m);
        else if (dspm.l2Owed && hals0tmr_Now(*m.hal) - dspm.l2OwedSince >= holdTicks)
            wakeL2Owed(m);
        wrap_Unlock(*m.hal, sr);
        if (!found)
            return;
        const dspm_func_t& f = dspm_FuncTab[found->Func];
        // Gives the address of a slot's first sample, counting the offset in 32-bit words because
        // host samples are unpacked by now. A slot without data gives null.
        auto at = [&](int s) -> uint32_t* {
            const dspm_slot_t& sl = found->slot[s];
            // An input read in place may lie in card memory: the routine reads it itself.
            return sl.data && !(sl.flags & dspm_slot_INPLACE) ? reinterpret_cast<uint32_t*>(sl.data->Addr) + sl.offset : nullptr;
        };
        m.hal->wrap.trace[2] = found->Func | 0x80;
        // The routine takes the slots in the order 0, 2, 1; runOnEngine passes them the same way.
        if (f.pfnHost)
            f.pfnHost(found, at(0), at(2), at(1));
        m.hal->wrap.trace[2] = 0;
        dspm.lastRun = found;
    }
}

namespace {

// One chunk of an input copy on channel 3: samples [done, done + n) of the slot from its block,
// unpacked to 16-bit words in the copy. The call waits (busy, in SaveDMA) until the channel is done.
// The routines take their samples in the chip's order, so the copy keeps it.
void queueCopy(dspmCtx_t& m, dspm_call_t* c, const dspm_slot_t& sl, int32_t done, int32_t n) {
    halCtx_t& hal = *m.hal;
    dspm_t& dspm = m.dspm;
    const unsigned fmt = sl.width == 8 ? dma_FMT_8 : sl.width == 10 ? dma_FMT_10 : sl.width == 12 ? dma_FMT_12 : dma_FMT_16;
    wrapIov_t v[2] = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sl.data->Addr)), sl.data->Size}, {0, 0}};
    wrapIov_t* from = v;
    const uint32_t phase = hals0dma_Skip(hal, &from, fmt, sl.offset + done, n);
    const wrapIov_t src[2] = {from[0], {0, 0}};
    // The copy holds one 4-byte word per sample, so a chunk starting at sample 1000 lands 4000
    // bytes into it.
    wrapIov_t dstVec[2] = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sl.copy->Addr)) + 4u * uint32_t(done), 4u * uint32_t(n)},
                           {0, 0}};
    const dspm_blk_t* blk = sl.copy;
    DSPM_ASSERT(hal, dstVec[0].Addr + dstVec[0].Len <=
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blk->Addr)) + blk->Size);
    const uint32_t flags = phase | ((sl.data->Flags & dspm_blk_WRITTEN) ? 0x40 : 0);
    hals0dma_Add(hal, &hal.dma.lists[3], src, dstVec, (sl.data->Flags & dspm_blk_CHIP) ? dma_SPACE_CHIP : dma_SPACE_HOST,
                 dma_SPACE_HOST, fmt, dma_FMT_16, flags);
    // A call may queue a chunk for both inputs but is entered in SaveDMA once. BUSY keeps
    // dspm_RunC away from it until the channel is done; dspm_DmaIn empties SaveDMA before it
    // queues more.
    if (!(c->Flags & dspm_call_BUSY)) {
        for (dspm_call_t*& e : dspm.SaveDMA)
            if (!e) {
                e = c;
                break;
            }
        c->Flags |= dspm_call_BUSY;
    }
}

}  // namespace

void dspm_DmaIn(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    if (!dspm.dmaWanted)
        return;
    // On the card, copies from chip memory go on channel 3, and only while its list is empty
    // (the chip buffers' completion starts it and brings this back); the engine stand-in's
    // tests and copies between host blocks are made at once.
    halCtx_t& hal = *m.hal;
    // The manager works with the real card when no engineStart hook is set.
    const bool onCard = !m.env.engineStart;
    if (onCard && hal.dma.lists[3].pDesc != hal.dma.lists[3].pVirtDesc)
        return;  // still wanted: the channel's completion comes back here
    for (int k = 0; k < dspm.nReady; ++k)
        dspm.Ready[k]->Flags2 &= ~dspm_f2_READY;
    dspm.nReady = 0;
    // The transfers of the last round have finished. A cancelled call, already out of its queue,
    // can now go to Done. One with nothing left to copy can run, and it needs this wake because it
    // was still busy when the earlier one was sent. One with samples left stays in its queue and
    // is taken up again below.
    for (dspm_call_t*& c : dspm.SaveDMA) {
        if (!c)
            continue;
        dspm_call_t* call = c;
        c = nullptr;
        call->Flags &= ~dspm_call_BUSY;
        if (isAborted(call)) {
            dspm_QueueRemove(m, call);
            dspm_QueueAdd(m, call, &dspm.Done);
        } else if (!(call->Flags2 & dspm_f2_COPY)) {
            dspm_Wake(m);
        }
    }
    dspm.dmaWanted = 0;
    // Within the per-cycle limits of the DMA: at most 4 calls and about 512 KiB.
    int calls = 0;
    uint32_t cycleBytes = 0;
    bool more = false;
    for (uint8_t mask = dspm.maskDSPM; mask && calls < DSPM_DMA_MAX;) {
        int p = msb(mask);
        mask &= uint8_t(~(1u << p));
        for (dspm_call_t* c = dspm.DSPM[p].head; c && calls < DSPM_DMA_MAX; c = c->next) {
            if (!parentClear(c) || !(c->Flags2 & dspm_f2_COPY) || (c->Flags & dspm_call_BUSY))
                continue;
            m.hal->wrap.trace[1] = c->Func | 0x80;
            ++calls;
            bool left = false;
            for (int s = 0; s < 2; ++s) {
                dspm_slot_t& sl = c->slot[s];
                if (!sl.copy || sl.copy == sl.data || !sl.data)
                    continue;
                // Each limit keeps the source at or below 512 KiB and is a multiple of eight
                // samples: 0x33300 samples of 10 bits are 209664 * 2.5 = 524160 bytes, 174720 of
                // 12 bits are the same, and 0x20000 of 16 bits are 524288.
                int32_t chunkMax;
                switch (sl.width) {
                case 8: chunkMax = 0x40000; break;
                case 10: chunkMax = 0x33300; break;
                case 12: chunkMax = 174720; break;
                case 16: chunkMax = 0x20000; break;
                default: halFatal(*m.hal, "dspm_main", __LINE__, "Invalid DSPM srcFmt");
                }
                int32_t done = s == 0 ? c->done : 0;
                int32_t n = std::min(sl.count - done, chunkMax);
                uint32_t bytes = (uint32_t(n) * 4 + 127) & ~127u;
                // The size is rounded up to 128 bytes a chunk. Until 256 KiB are used a chunk goes
                // whatever its size, so a large one is not put off forever; after that it must
                // keep the total below 512 KiB. With 0x60000 used, 0x10000 more still goes but
                // 0x30000 waits for the next round.
                if (cycleBytes > 0x3FFFF && cycleBytes + bytes > 0x7FFFF) {
                    left = true;
                    continue;
                }
                DSPM_ASSERT(*m.hal, uint64_t(done + n) * 4 <= sl.copy->Size);
                uint32_t* to = reinterpret_cast<uint32_t*>(sl.copy->Addr) + done;
                if (onCard && (sl.data->Flags & dspm_blk_CHIP)) {
                    queueCopy(m, c, sl, done, n);
                } else if (sl.data->Flags & dspm_blk_CHIP) {
                    copyFromChip(m, sl.data, sl.offset + done, n, sl.width, to);
                } else {
                    unpack(sl.data->Addr, sl.offset + done, n, sl.width, to);
                }
                cycleBytes += bytes;
                done += n;
                // The slot now reads from its copy, so copiesPending no longer counts it. On the
                // card this happens when the last chunk is queued, before its data has arrived;
                // until then it is the BUSY flag that holds the call back.
                if (done >= sl.count) {
                    sl.data = sl.copy;
                    sl.copy->Flags |= 0x60;
                    sl.offset = 0;
                    sl.width = 16;
                    done = 0;
                } else {
                    left = true;
                }
                if (s == 0)
                    c->done = done;
            }
            if (!left) {
                c->Flags2 &= ~dspm_f2_COPY;
                // Priorities are walked from the highest down, so readyPri ends as the lowest one
                // on the list. A call that finds the list full still runs; it just is not counted.
                if (dspm.nReady < DSPM_READY_MAX) {
                    c->Flags2 |= dspm_f2_READY;
                    dspm.Ready[dspm.nReady++] = c;
                    dspm.readyPri = c->Pri;
                }
                dspm_Wake(m);
            } else {
                more = true;
            }
        }
    }
    // Also asked for when nothing is left to queue but transfers are under way, since the next
    // round is what clears BUSY on their calls.
    if (more || (onCard && hal.dma.lists[3].pDesc != hal.dma.lists[3].pVirtDesc))
        dspm_ArmRunC(m);
}

namespace {

// Channel entries a call adds to the batch's transfer lists.
struct ChannelUse {
    int ch0Src = 0;  // code, constants and configuration
    int ch1Src = 0;  // input streams
    int ch1Dst = 0;
    int ch2Dst = 0;  // outputs
};

void addCallEntries(const dspm_call_t* c, ChannelUse& u) {
    ++u.ch0Src;  // configuration frame
    for (int s = 0; s < 3; ++s) {
        const dspm_slot_t& sl = c->slot[s];
        if (sl.flags & dspm_slot_OUT) {
            ++u.ch2Dst;
        } else if (sl.flags & dspm_slot_IN) {
            // Counts the stream itself plus zeros before, zeros after and the lead-in where
            // present: slot 0 with all three takes 4 entries on each side.
            int n = 1 + (sl.pre ? 1 : 0) + (sl.post ? 1 : 0) + (s == 0 && c->lead ? 1 : 0);
            u.ch1Src += n;
            u.ch1Dst += n;
        }
    }
}

// Tested after a call has been added, so the limits must leave room for the entries of one more
// call.
bool channelsFull(const ChannelUse& u) {
    return u.ch0Src >= DSPM_CH0_SRC_MAX || u.ch1Src >= DSPM_CH1_SRC_MAX || u.ch1Dst >= DSPM_CH1_DST_MAX ||
           u.ch2Dst >= DSPM_CH2_DST_MAX;
}

// The chip's memory test program: its code words are opaque to the host; the engine takes
// each pass's parameters at its register blocks and streams through its data ports.
constexpr uint32_t kMemTestCode[8] = {0x4D540001, 0x00000200, 0x000001E0, 0x0000007C,
                                      0x85000200, 0x84000200, 0x880001E0, 0x890001E0};
constexpr uint32_t kEngineCode = 0x81000800;       // engine code memory, start mark set
constexpr uint32_t kMemTestPatternOut = 0x85000200;  // the engine's pattern words
constexpr uint32_t kMemTestVerifyIn = 0x84000200;    // what the memory gives back, to compare
constexpr uint32_t kMemTestPatternRegs = 0x880001E0;
constexpr uint32_t kMemTestVerifyRegs = 0x890001E0;
constexpr uint32_t REG_ENGINE_TEST_FAIL = 0x1A08;
constexpr uint32_t REG_DMA_CH0_DESC = 0x1800;       // channel 0's current descriptor    // mismatching words the engine counted
constexpr uint32_t kSdrBase = 0;                     // chip memory starts the test
constexpr uint32_t kMemTestUnit = 124;               // bytes per unit of the parameter block
constexpr uint32_t kSliceBytes = 0x2000;             // 16 slices of 8 KiB unless the whole is tested
constexpr uint32_t kWholeChunkBytes = 0x100000;      // the whole memory, a MiB a transfer

// Host staging words: the code, then each pass's parameter pair, then what channel 2 reads.
enum : uint32_t { kStageCode = 0, kStagePattern = 8, kStageVerify = 10, kStageDone = 12, kStageWords = 16 };

// Both sides are a single entry followed by an empty one that ends the list, with equal lengths
// and the same format, so nothing is converted.
void memTestAdd(halCtx_t& hal, int channel, uint32_t srcAddr, unsigned srcSpace, uint32_t dstAddr, unsigned dstSpace,
                uint32_t bytes) {
    const wrapIov_t src[2] = {{srcAddr, bytes}, {0, 0}};
    const wrapIov_t dst[2] = {{dstAddr, bytes}, {0, 0}};
    hals0dma_Add(hal, &hal.dma.lists[channel], src, dst, srcSpace, dstSpace, dma_FMT_16, dma_FMT_16, 0);
}

void memTestDone(void* user) { dspm_Sched(*static_cast<dspmCtx_t*>(user)); }

// Starts the memory test on the engine: its code on channel 0, both passes on channel 1 (the
// pattern into the tested memory, then the memory back into the engine), and on channel 2 the
// transfer whose completion brings the scheduler back.
void startMemTest(dspmCtx_t& m) {
    halCtx_t& hal = *m.hal;
    const uint32_t size = m.dspm_MemTestSize;
    // The size must be a multiple of 128 KiB. That is just 16 slices of 8 KiB, so the slices,
    // placed a sixteenth of the memory apart, do not overlap even at the smallest size.
    DSPM_ASSERT(hal, size > 0 && !(size & 0x1FFFF));
    smc0blk_t* stage = smc0poolV_alloc(&hal.wrap.L2_Host, 7, kStageWords * 4, 0x7F);
    DSPM_ASSERT(hal, stage != 0);
    // A stage block in place tells dspm_Sched that a test is under way: its next entry finishes
    // the test instead of starting one.
    m.dspm.memTestStage = stage;
    m.dspm.engState = 2;
    uint32_t* w = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(stage->Addr));
    const bool whole = m.dspm_MemTestMode & 0x01;
    const uint32_t tested = whole ? size : 16 * kSliceBytes;
    std::memcpy(w + kStageCode, kMemTestCode, sizeof kMemTestCode);
    // Rounded up to whole units: the sliced test covers 131072 bytes, which is 1058 units of 124
    // bytes.
    w[kStagePattern] = w[kStageVerify] = (tested + kMemTestUnit - 1) / kMemTestUnit;
    w[kStagePattern + 1] = w[kStageVerify + 1] = kSdrBase;
    w[kStageDone] = 0;
    const uint32_t host = stage->Addr;
    memTestAdd(hal, 0, host + 4 * kStageCode, dma_SPACE_HOST, kEngineCode, dma_SPACE_ENGINE, sizeof kMemTestCode);
    memTestAdd(hal, 1, host + 4 * kStagePattern, dma_SPACE_HOST, kMemTestPatternRegs, dma_SPACE_ENGINE, 8);
    // An engine port is one address block: each transfer through it stays within 1 MiB.
    auto slices = [&](auto&& add) {
        // For 64 MiB, the whole test makes 64 transfers of 1 MiB, and the sliced one makes 16 of 8
        // KiB at steps of 4 MiB.
        if (whole)
            for (uint32_t at = 0; at < size; at += kWholeChunkBytes)
                add(kSdrBase + at, kWholeChunkBytes);
        else
            for (uint32_t k = 0; k < 16; ++k)
                add(kSdrBase + k * (size / 16), kSliceBytes);
    };
    // All pattern writes are queued ahead of the verify parameters and the first read back, so the
    // list compares memory only after the pattern has been sent to it.
    slices([&](uint32_t at, uint32_t bytes) {
        memTestAdd(hal, 1, kMemTestPatternOut, dma_SPACE_ENGINE, at, dma_SPACE_CHIP, bytes);
    });
    memTestAdd(hal, 1, host + 4 * kStageVerify, dma_SPACE_HOST, kMemTestVerifyRegs, dma_SPACE_ENGINE, 8);
    slices([&](uint32_t at, uint32_t bytes) {
        memTestAdd(hal, 1, at, dma_SPACE_CHIP, kMemTestVerifyIn, dma_SPACE_ENGINE, bytes);
    });
    memTestAdd(hal, 2, kMemTestVerifyRegs, dma_SPACE_ENGINE, host + 4 * kStageDone, dma_SPACE_HOST, 4);
    hals0dma_Start(hal, 0, &hal.dma.lists[0], nullptr, nullptr);
    hals0dma_Start(hal, 1, &hal.dma.lists[1], nullptr, nullptr);
    hals0dma_Start(hal, 2, &hal.dma.lists[2], memTestDone, &m);
}

// The test's end (channel 2 done): the failure count is read and logged. True when the
// scheduler may go on to the engine's work; false when the test runs again.
bool finishMemTest(dspmCtx_t& m) {
    halCtx_t& hal = *m.hal;
    uint32_t& dspm_MemTestFail = m.dspm_MemTestFail;
    uint8_t& dspm_MemTestMode = m.dspm_MemTestMode;
    // Only channel 2 reports its end, so channels 0 and 1 are waited for before the count is read
    // and the stage block they used is freed.
    hals0dma_Wait(hal, 0x3);
    dspm_MemTestFail = halRegRead(hal, REG_ENGINE_TEST_FAIL);
    smc0poolV_free(m.dspm.memTestStage);
    m.dspm.memTestStage = nullptr;
    halLog(hal, "DSPM", 0, "SDRAM TEST: Addr=%08X Size=%08X Mode=%02X NumBad=%08X", kSdrBase, m.dspm_MemTestSize,
           dspm_MemTestMode, dspm_MemTestFail);
    // Mode bit 0x80 lets the start go on despite bad words; otherwise a nonzero count stops the
    // program. Bit 0x20 repeats the test without end, and 0x40 records that it is over, so
    // dspm_Sched does not come here again.
    if (!(dspm_MemTestMode & 0x80))
        DSPM_ASSERT(hal, dspm_MemTestFail == 0);
    if (dspm_MemTestMode & 0x20) {
        startMemTest(m);
        return false;
    }
    dspm_MemTestMode |= 0x40;
    m.dspm.engState = 1;
    return true;
}

// Used with an engineStart hook: no code is moved, and the functions only get the addresses they
// would have behind 512 zero bytes, last function first. If the last one has 100 code words, it
// sits at 512 and the one before it at 912.
void loadCode(dspmCtx_t& m) {
    dspm_func_t* const dspm_FuncTab = m.dspm_FuncTab;
    dspm_t& dspm = m.dspm;
    uint32_t at = 512;
    for (int f = DSPM_NFUNC - 1; f >= 0; --f) {
        dspm_FuncTab[f].codeAddr = at;
        at += 4u * dspm_FuncTab[f].iCodeSize;
    }
    dspm.codeLoaded = 1;
}

uint8_t* hostPtr(uint32_t addr) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr)); }
uint32_t blkAddr(const dspm_blk_t* b) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->Addr)); }
unsigned blkSpace(const dspm_blk_t* b) { return (b->Flags & dspm_blk_CHIP) ? dma_SPACE_CHIP : dma_SPACE_HOST; }

void batchDone(void* user) { dspm_Sched(*static_cast<dspmCtx_t*>(user)); }

// The code load, once, before the first batch: the zero bytes and every function's code (last
// function first) staged in host memory and moved to chip memory on channel 2, whose completion
// brings the scheduler back.
void startCodeLoad(dspmCtx_t& m) {
    halCtx_t& hal = *m.hal;
    dspm_t& dspm = m.dspm;
    uint32_t size = 512;
    for (const dspm_func_t& f : m.dspm_FuncTab)
        size += 4u * f.iCodeSize;
    // This block is kept after the load; CardBatch::take hands out staging space from it for each
    // batch.
    if (!dspm.WorkHost)
        dspm.WorkHost = smc0poolV_alloc(&hal.wrap.L2_Host, 7, 0x4000, 0x7F);
    DSPM_ASSERT(hal, dspm.WorkHost != 0);
    DSPM_ASSERT(hal, size < dspm.WorkHost->Size);
    // The 32 spare bytes leave room for rounding the transfer up. The block is kept for good,
    // since batches load function code and zero samples from it.
    if (!dspm.WorkZUrN)
        dspm.WorkZUrN = smc0poolV_alloc(&hal.wrap.L2_ZUrN, 7, size + 32, 0x7F);
    DSPM_ASSERT(hal, dspm.WorkZUrN != 0);
    uint8_t* stage = hostPtr(dspm.WorkHost->Addr);
    std::memset(stage, 0, 512);
    uint32_t at = 512;
    for (int k = DSPM_NFUNC - 1; k >= 0; --k) {
        dspm_func_t& f = m.dspm_FuncTab[k];
        // A function without code bytes still takes its place as zeros, so the addresses of the
        // functions behind it come out right.
        if (f.pCode)
            std::memcpy(stage + at, f.pCode, 4u * f.iCodeSize);
        else
            std::memset(stage + at, 0, 4u * f.iCodeSize);
        f.codeAddr = dspm.WorkZUrN->Addr + at;
        at += 4u * f.iCodeSize;
    }
    // The transfer is a multiple of 32 bytes with the rest zeroed: an end at 1300 becomes 1312.
    const uint32_t len = (at + 31) & ~31u;
    std::memset(stage + at, 0, len - at);
    const wrapIov_t src[2] = {{dspm.WorkHost->Addr, len}, {0, 0}};
    const wrapIov_t dst[2] = {{dspm.WorkZUrN->Addr, len}, {0, 0}};
    hals0dma_Add(hal, &hal.dma.lists[2], src, dst, dma_SPACE_HOST, dma_SPACE_CHIP, dma_FMT_16, dma_FMT_16, 0x20);
    // Both marks are set before the channel starts, because its completion enters dspm_Sched,
    // which reads codeLoading to know that the code has arrived.
    dspm.engState = 2;
    dspm.codeLoading = 1;
    hals0dma_Start(hal, 2, &hal.dma.lists[2], batchDone, &m);
}

unsigned molkFmt(halCtx_t& hal, uint8_t width) {
    switch (width) {
    case 8: return dma_FMT_8;
    case 10: return dma_FMT_10;
    case 12: return dma_FMT_12;
    case 16: return dma_FMT_16;
    default: halFatal(hal, "dspm_main", __LINE__, "Invalid MOlK Fmt");
    }
    return dma_FMT_16;
}

// A batch's transfers as they are built: staging space and the marks that start each call's
// streams on the engine's ports.
struct CardBatch {
    dspmCtx_t& m;
    halCtx_t& hal;
    bool inMarked = false, outMarked = false;

    explicit CardBatch(dspmCtx_t& mgr) : m(mgr), hal(*mgr.hal) {}

    // Staging space in multiples of 128 bytes; running out stops the daemon.
    uint32_t take(uint32_t bytes) {
        dspm_t& dspm = m.dspm;
        // 130 bytes take 256. The remainder is kept signed so that running out shows as a negative
        // number instead of wrapping to a large one. Nothing is given back singly; buildBatch
        // resets the whole space for the next batch.
        const int32_t tmpGet0 = static_cast<int32_t>((bytes + 127) & ~127u);
        int32_t tmpLen = static_cast<int32_t>(dspm.WorkHost->Size - dspm.stageUsed);
        DSPM_ASSERT(hal, (tmpLen -= tmpGet0) >= 0);
        const uint32_t at = dspm.WorkHost->Addr + dspm.stageUsed;
        dspm.stageUsed += static_cast<uint32_t>(tmpGet0);
        return at;
    }
    void add(int channel, wrapIov_t src, unsigned srcSpace, wrapIov_t dst, unsigned dstSpace, unsigned srcFmt,
             unsigned dstFmt, uint32_t flags) {
        const wrapIov_t s[2] = {src, {0, 0}};
        const wrapIov_t d[2] = {dst, {0, 0}};
        hals0dma_Add(hal, &hal.dma.lists[channel], s, d, srcSpace, dstSpace, srcFmt, dstFmt, flags);
    }
    void code(const dspm_func_t& f) {
        if (!f.iCodeSize)
            return;
        const uint32_t len = (4u * f.iCodeSize + 31) & ~31u;
        add(0, {f.codeAddr, len}, dma_SPACE_CHIP, {DSPM_ENGINE_BASE | DSPM_ENGINE_MARK | DSPM_ENGINE_CODE, len},
            dma_SPACE_ENGINE, dma_FMT_16, dma_FMT_16, 0x40);
    }
    void constants(const dspm_func_t& f, const dspm_call_t* c) {
        // The two constant blocks are sent as one run, tmp1's words right behind tmp0's.
        // buildBatch comes here only for a pair with tmp0 set.
        const uint32_t words = uint32_t(c->cnt0) + (c->tmp1 ? c->cnt1 : 0);
        if (!words)
            return;
        const uint32_t at = take(4 * words);
        uint32_t* w = reinterpret_cast<uint32_t*>(hostPtr(at));
        std::memcpy(w, c->tmp0, 4u * c->cnt0);
        if (c->tmp1)
            std::memcpy(w + c->cnt0, c->tmp1, 4u * c->cnt1);
        add(0, {at, 4 * words}, dma_SPACE_HOST, {DSPM_ENGINE_BASE + f.iCnfDest * 8u + DSPM_ENGINE_CODE, 4 * words},
            dma_SPACE_ENGINE, dma_FMT_16, dma_FMT_16, (f.iFlags & 0x80) ? 0 : 0x80);
    }
    // The call's configuration frame in the staging area: the hook writes it, channel 0 sends it.
    void config(const dspm_func_t& f, dspm_call_t* c) {
        // Even a function with no frame size sends one word, because each call needs its
        // configuration transfer: dspm_EngineDeathHook counts them to find the call that was
        // running.
        const uint32_t size = std::max<uint32_t>(f.iCnfSize, 1);
        const uint32_t at = take(4 * size);
        uint32_t* frame = reinterpret_cast<uint32_t*>(hostPtr(at));
        std::memset(frame, 0, 4 * size);
        if (f.pfnCnf)
            f.pfnCnf(c, frame);
        // Leading words that need not be sent are skipped, but one word always remains. A frame of
        // 16 words with offset 4 sends 48 bytes to byte 16 of the configuration area.
        const uint32_t first = std::min<uint32_t>(f.iCnfOff, size - 1);
        const uint32_t bytes = 4 * (size - first);
        add(0, {at + 4 * first, bytes}, dma_SPACE_HOST, {DSPM_ENGINE_CONFIG + 4 * first, bytes}, dma_SPACE_ENGINE,
            dma_FMT_16, dma_FMT_16, (f.iFlags & 0x40) ? 0 : 0x80);
    }
    wrapIov_t toPort(uint32_t port, uint32_t bytes, bool& marked) {
        // Only the first transfer of a call's input or output side carries the mark; the flag
        // passed in remembers that it has been given.
        const uint32_t a = marked ? port : port | DSPM_ENGINE_MARK;
        marked = true;
        return {a, bytes};
    }
    void zeros(uint32_t port, unsigned space, uint8_t n) {
        // Reads the 512 zero bytes at the start of the code block as 8-bit samples of 2 bytes
        // each, which the channel widens to 4. That area holds 256 such samples, so one run of
        // zeros must not ask for more.
        const uint32_t samples = static_cast<uint32_t>(dspm_ZeroSamples(n));
        add(1, {m.dspm.WorkZUrN->Addr, samples * 2}, dma_SPACE_CHIP, toPort(port, samples * 4, inMarked), space,
            dma_FMT_8, dma_FMT_16, 0);
    }
    void samples(uint32_t port, unsigned space, const dspm_slot_t& sl, int32_t first, int32_t n) {
        const unsigned fmt = molkFmt(hal, sl.width);
        wrapIov_t v[2] = {{blkAddr(sl.data), sl.data->Size}, {0, 0}};
        wrapIov_t* from = v;
        const uint32_t phase = hals0dma_Skip(hal, &from, fmt, first, n);
        const wrapIov_t s[2] = {from[0], {0, 0}};
        const wrapIov_t d[2] = {toPort(port, 4u * static_cast<uint32_t>(n), inMarked), {0, 0}};
        hals0dma_Add(hal, &hal.dma.lists[1], s, d, blkSpace(sl.data), space, fmt, dma_FMT_16, phase);
    }
    // Inputs on channel 1 (lead-in, zeros before, the stream, zeros after), outputs on channel 2.
    // Every call starts its input side, so that the engine knows where each call's streams begin.
    void streams(const dspm_func_t& f, dspm_call_t* c) {
        inMarked = outMarked = false;
        for (int s = 0; s < 3; ++s) {
            dspm_slot_t& sl = c->slot[s];
            const uint32_t port = DSPM_ENGINE_BASE | f.iPort[s];
            if (sl.flags & dspm_slot_OUT) {
                if (sl.data && sl.count > 0) {
                    // One word more than the samples is taken, matching the room dspm_Req added,
                    // but not beyond the block: 100 samples ask for 404 bytes, and a block of 400
                    // gets 400. Capping the offset at the block's size keeps the subtraction from
                    // wrapping.
                    uint32_t len = 4u * static_cast<uint32_t>(sl.count) + 4;
                    const uint32_t room = sl.data->Size - std::min<uint32_t>(sl.data->Size, 4u * sl.offset);
                    len = std::min(len, room & ~3u);
                    add(2, toPort(port, len, outMarked), dma_SPACE_ENGINE,
                        {blkAddr(sl.data) + 4u * static_cast<uint32_t>(sl.offset), len}, blkSpace(sl.data), dma_FMT_16,
                        dma_FMT_16, 0);
                } else {
                    // An output without a buffer still has its port read once, into a scratch word
                    // of the staging space.
                    add(2, toPort(port, 4, outMarked), dma_SPACE_ENGINE, {take(128), 4}, dma_SPACE_HOST, dma_FMT_16,
                        dma_FMT_16, 0);
                }
            } else if (sl.flags & dspm_slot_IN) {
                const unsigned space = s == 1 ? 3 : dma_SPACE_ENGINE;
                // For an engine call `done` is where the lead-in starts in the block, not the
                // progress of a copy. runOnEngine counts on this order of lead-in, leading zeros
                // and stream when it finds the first real sample.
                if (s == 0 && c->lead > 0 && sl.data)
                    samples(port, space, sl, c->done, c->lead);
                if (sl.pre)
                    zeros(port, space, sl.pre);
                const bool stream = sl.data && sl.count > 0;
                if (stream)
                    samples(port, space, sl, sl.offset, sl.count);
                // An input with neither samples nor trailing zeros still sends one run of zeros,
                // so its port is not left without data.
                const uint8_t post = stream || sl.post ? sl.post : 1;
                if (post)
                    zeros(port, space, post);
            }
        }
        if (!inMarked)
            zeros(DSPM_ENGINE_BASE | f.iPort[0], dma_SPACE_ENGINE, 1);
    }
    // Source and destination entries and descriptors the lists can still take.
    bool full() const {
        // A descriptor is four words. Requiring 64 free ones in each list leaves a margin for the
        // next call, whose need is not known yet.
        const hals0dmaList_t* l = hal.dma.lists;
        auto descs = [](const hals0dmaList_t& list) { return (list.pDesc - list.pVirtDesc) / 4; };
        auto room = [](const hals0dmaList_t& list) { return (list.pVirtDescEnd - list.pVirtDesc) / 4; };
        for (int c = 0; c < 3; ++c)
            if (descs(l[c]) + 64 > room(l[c]))
                return true;
        return l[0].numHostSrcVec >= DSPM_CH0_SRC_MAX || l[1].numHostSrcVec >= DSPM_CH1_SRC_MAX ||
               l[1].numHostDstVec >= DSPM_CH1_DST_MAX || l[2].numHostDstVec >= DSPM_CH2_DST_MAX;
    }
};

// Runs call `job.index` of the batch on the card's engine: its host routine, fed with the
// streams the engine received and writing the outputs the batch reads back.
void runOnEngine(dspmCtx_t& m, platform::EngineJob& job) {
    dspm_t& dspm = m.dspm;
    if (job.index < 0 || job.index >= dspm.nBatch)
        return;
    dspm_call_t* c = dspm.Batch[job.index];
    const dspm_func_t& f = m.dspm_FuncTab[c->Func];
    if (!f.pfnHost || isAborted(c))
        return;
    uint32_t* at[3] = {};
    for (int s = 0; s < 3; ++s) {
        const dspm_slot_t& sl = c->slot[s];
        if (sl.flags & dspm_slot_OUT) {
            std::vector<uint32_t>& out = job.output(f.iPort[s]);
            // The extra word matches the one that streams() reads beyond the samples.
            out.assign(static_cast<size_t>(std::max<int32_t>(sl.count, 0)) + 1, 0);
            at[s] = out.data();
        } else if (sl.flags & dspm_slot_IN) {
            std::vector<uint32_t>* in = job.input(f.iPort[s]);
            // The received stream starts with the lead-in and the leading zeros, which the routine
            // must not see as samples: a lead of 16 and 32 zeros make it start at word 48. A
            // stream too short for the slot gives the routine null.
            const size_t skip = static_cast<size_t>((s == 0 && sl.data ? std::max<int32_t>(c->lead, 0) : 0) +
                                                    dspm_ZeroSamples(sl.pre));
            if (in && sl.count > 0 && in->size() >= skip + static_cast<size_t>(sl.count))
                at[s] = in->data() + skip;
        }
    }
    // Set only while the routine runs, so that dspm_EngineDeathHook can name this call if the
    // engine dies inside it.
    dspm.executing = job.index;
    m.hal->wrap.trace[2] = c->Func | 0x80;
    f.pfnHost(c, at[0], at[2], at[1]);
    m.hal->wrap.trace[2] = 0;
    dspm.executing = -1;
}

// After a batch: calls the engine took are done; calls left out stay first for the next.
// Returns those kept.
dspm_call_t* retireBatch(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    dspm_call_t* keep = nullptr;
    dspm_call_t** keepTail = &keep;
    for (dspm_call_t* c = dspm.SaveMOlK; c;) {
        dspm_call_t* nx = c->next;
        // buildBatch clears BUSY when it gives a call to the engine, so a call still busy was
        // selected but found no room. The next link is read beforehand, since dspm_QueueAdd
        // overwrites it.
        if (c->Flags & dspm_call_BUSY) {
            c->next = nullptr;
            *keepTail = c;
            keepTail = &c->next;
        } else {
            if (!isAborted(c))
                c->Flags |= dspm_call_DONE;
            dspm_QueueAdd(m, c, &dspm.Done);
        }
        c = nx;
    }
    dspm.SaveMOlK = keep;
    dspm.nBatch = 0;
    return keep;
}

// Selection: up to 30 calls whose parent is absent, done or an engine call of this batch,
// after those kept. False when there is nothing to run.
bool selectBatch(dspmCtx_t& m, dspm_call_t* keep) {
    dspm_t& dspm = m.dspm;
    dspm_call_t** keepTail = &keep;
    int n = 0;
    for (dspm_call_t* c = keep; c; c = c->next) {
        ++n;
        keepTail = &c->next;
    }
    // Calls left over from the last batch set the priority for this one; otherwise the highest
    // waiting priority does.
    const int firstPri = keep ? keep->Pri : msb(dspm.maskMOlK);
    for (uint8_t mask = dspm.maskMOlK; mask && n < DSPM_BATCH_MAX;) {
        int p = msb(mask);
        mask &= uint8_t(~(1u << p));
        for (dspm_call_t* c = dspm.MOlK[p].head; c && n < DSPM_BATCH_MAX;) {
            dspm_call_t* nx = c->next;
            const dspm_call_t* par = c->parent;
            // An engine parent that is BUSY has been selected already and stands earlier in the
            // list, so the child may join the same batch instead of waiting for the next.
            bool eligible = !par || isDone(par) ||
                            ((par->Flags & (dspm_call_ENGINE | dspm_call_BUSY)) == (dspm_call_ENGINE | dspm_call_BUSY));
            // Such a call does not ride along with more urgent work: if the batch opens at
            // priority 6, a SAMEPRI call of priority 4 waits.
            if ((c->Flags & dspm_call_SAMEPRI) && c->Pri < firstPri)
                eligible = false;
            if (eligible) {
                dspm_QueueRemove(m, c);
                c->Flags |= dspm_call_BUSY;
                c->next = nullptr;
                *keepTail = c;
                keepTail = &c->next;
                ++n;
            }
            c = nx;
        }
    }
    dspm.SaveMOlK = keep;
    return keep != nullptr;
}

// Function by function in batch order, one pass per constant-block pair, until the engine's
// channels are full.
void buildBatch(dspmCtx_t& m, dspm_call_t* keep, bool onCard) {
    dspm_t& dspm = m.dspm;
    uint32_t frame[256];
    CardBatch card(m);
    dspm.stageUsed = 0;
    ChannelUse use;
    bool full = false;
    bool seenFunc[DSPM_NFUNC] = {};
    // Groups the calls so that code and constants are loaded as seldom as possible. If A1, B1, A2,
    // A3 are selected and A2 alone has other constants, they run as A1, A3, A2, B1, with A's code
    // loaded once.
    for (dspm_call_t* f0 = keep; f0 && !full; f0 = f0->next) {
        if (seenFunc[f0->Func])
            continue;
        seenFunc[f0->Func] = true;
        const dspm_func_t& fn = m.dspm_FuncTab[f0->Func];
        ++use.ch0Src;  // code load
        if (onCard)
            card.code(fn);
        for (dspm_call_t* p0 = f0; p0 && !full; p0 = p0->next) {
            if (p0->Func != f0->Func || !(p0->Flags & dspm_call_BUSY))
                continue;
            // p0 opens a pass for its constant pair unless an earlier call of the function had it.
            bool opened = false;
            for (dspm_call_t* q = f0; q != p0; q = q->next)
                if (q->Func == p0->Func && q->tmp0 == p0->tmp0 && q->tmp1 == p0->tmp1)
                    opened = true;
            if (opened)
                continue;
            if (p0->tmp0) {
                ++use.ch0Src;
                if (onCard)
                    card.constants(fn, p0);
            }
            for (dspm_call_t* c = p0; c && !full; c = c->next) {
                if (c->Func != p0->Func || c->tmp0 != p0->tmp0 || c->tmp1 != p0->tmp1 ||
                    !(c->Flags & dspm_call_BUSY))
                    continue;
                // Clearing BUSY is what marks a call as given to the engine; those left with it
                // set are kept by retireBatch for the next batch.
                c->Flags &= ~dspm_call_BUSY;
                if (onCard)
                    card.config(fn, c);
                else if (fn.pfnCnf)
                    fn.pfnCnf(c, frame);
                for (dspm_slot_t& sl : c->slot)
                    if ((sl.flags & dspm_slot_OUT) && sl.data)
                        sl.data->Flags |= dspm_blk_WRITTEN | ((sl.flags & dspm_slot_HOST) ? dspm_blk_HOST : 0);
                // The order in Batch is also the order of the configuration frames on channel 0,
                // so an index counted there names the same call here.
                dspm.Batch[dspm.nBatch++] = c;
                if (onCard) {
                    card.streams(fn, c);
                    // Room is checked after the call has gone in, so each batch takes at least one
                    // call and the work goes forward.
                    full = card.full();
                } else {
                    addCallEntries(c, use);
                    full = channelsFull(use);
                }
            }
        }
    }
    if (!onCard)
        return;
    // The end register closes channel 2's list: reading it finishes the engine's batch.
    card.add(2, {DSPM_ENGINE_END, 4}, dma_SPACE_ENGINE, {card.take(128), 4}, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0);
    halCtx_t& hal = *m.hal;
    // Kept for dspm_EngineDeathHook, which must not read descriptors beyond those this batch
    // wrote.
    dspm.ch0Descs = static_cast<uint32_t>((hal.dma.lists[0].pDesc - hal.dma.lists[0].pVirtDesc) / 4);
    if (hal.zurn.dev)
        hal.zurn.dev->setEngineRunner([&m](platform::EngineJob& job) { runOnEngine(m, job); });
    // Set before the channels start, so that the completion's entry into dspm_Sched knows it has a
    // card batch to finish.
    dspm.onCard = 1;
    hals0dma_Start(hal, 0, &hal.dma.lists[0], nullptr, nullptr);
    hals0dma_Start(hal, 1, &hal.dma.lists[1], nullptr, nullptr);
    hals0dma_Start(hal, 2, &hal.dma.lists[2], batchDone, &m);
}

}  // namespace

// A state machine entered from the timer and from channel 2's completions; each entry goes as far
// as it can and returns when it has started something that will bring it back. The memory test
// comes first, then the code load, and after those each entry retires the last batch and builds
// the next. It takes no lock itself.
void dspm_Sched(dspmCtx_t& m) {
    uint8_t& dspm_MemTestMode = m.dspm_MemTestMode;
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    m.hal->wrap.trace[1] = 0x30;
    if (dspm.engState == 3)
        return;
    if (!(dspm_MemTestMode & 0x40)) {
        if (!dspm.memTestStage) {
            startMemTest(m);
            return;
        }
        if (!finishMemTest(m))
            return;
    }
    const bool onCard = !dspm_env.engineStart;
    if (!dspm.codeLoaded) {
        if (!onCard) {
            loadCode(m);
        } else if (!dspm.codeLoading) {
            startCodeLoad(m);
            return;
        } else {
            dspm.codeLoading = 0;  // channel 2 brought the code in
            dspm.codeLoaded = 1;
        }
    }
    if (dspm.onCard) {
        // The batch's channel 2 finished; its inputs and code went before it.
        hals0dma_Wait(*m.hal, 0x3);
        dspm.onCard = 0;
        if (m.hal->zurn.dev)
            m.hal->zurn.dev->setEngineRunner({});
    }
    dspm_call_t* keep = retireBatch(m);
    if (!selectBatch(m, keep)) {
        // Idle again: from here on a newly committed call has to go through dspm_ArmCommit to get
        // the scheduler going.
        dspm.engState = 0;
        return;
    }
    m.hal->wrap.trace[1] = 0x31;
    dspm.engState = 2;
    buildBatch(m, dspm.SaveMOlK, onCard);
    ++dspm.batches;
    if (!onCard)
        dspm_env.engineStart(dspm.Batch, dspm.nBatch);
}

// For an engine that reports its end from outside the timer and channel callbacks; it holds the
// lock while finished calls are moved to Done and new ones selected.
void dspm_EngineDone(dspmCtx_t& m) {
    int sr = wrap_Lock(*m.hal, "dspm_Sched");
    dspm_Sched(m);
    wrap_Unlock(*m.hal, sr);
}

void dspm_StartChipTimer(dspmCtx_t& m) { hals0tmr_start(*m.hal, &m.dspm.timer.tmr, static_cast<int32_t>(hals0tmr_UsToTicks(*m.hal, 1000))); }

void dspm_TimerCb(hals0tmr_t* tmr) {
    // The cast needs the timer to be the first member of dspmTimer_t; dspm_Init stored the owner
    // beside it.
    dspmCtx_t& m = *reinterpret_cast<dspmTimer_t*>(tmr)->owner;
    dspm_t& dspm = m.dspm;
    // State 2 is left alone unless the engine has reported its end through engineFinished, so a
    // tick in the middle of a batch does not retire calls that still run. Input copies are looked
    // at on the same tick.
    if (dspm.engState == 1 || (dspm.engState == 2 && dspm.engineFinished)) {
        dspm.engineFinished = 0;
        dspm_Sched(m);
    }
    if (dspm.dmaWanted) {
        m.hal->wrap.trace[1] = 0x14;
        if (m.env.engineStart)
            dspm_DmaIn(m);
        else
            hals0buf_Poll(*m.hal);  // runs dspm_DmaIn once channel 3 is free
    }
}

namespace {
void deathCallback(dspm_call_t* call) {
    dspmCtx_t& m = dspm_Of(call);
    const dspm_env_t& dspm_env = m.env;
    // The call is reported as finished even if it had been cancelled meanwhile, so the capture
    // finds the same flags either way.
    call->Flags = static_cast<uint8_t>((call->Flags & ~dspm_call_ABORT) | dspm_call_DONE);
    if (dspm_env.deathCapture && dspm_env.deathCapture(call))
        return;  // the capture's completion stops the daemon
    halFatal(*m.hal, "dspm_main", __LINE__, "MOlK Dumped");
}
}  // namespace

uint8_t dspm_EngineDeath(dspmCtx_t& m, int executing) {
    dspm_t& dspm = m.dspm;
    // State 3 is final: dspm_Sched returns at once in it and dspm_ArmCommit no longer arms the
    // timer.
    dspm.engState = 3;
    if (executing < 0 || executing >= dspm.nBatch)
        return 255;
    dspm_call_t* call = dspm.Batch[executing];
    // The call leaves the batch list before it joins Done, because both use its `next` link. An
    // index outside the batch, or a call no longer in the list, gives 255.
    dspm_call_t** link = &dspm.SaveMOlK;
    while (*link && *link != call)
        link = &(*link)->next;
    if (!*link)
        return 255;
    *link = call->next;
    // Replaces the requester's callback, so the next dspm_Commit reports the death instead of
    // delivering a result.
    call->Callback = deathCallback;
    if (!isAborted(call))
        call->Flags |= dspm_call_DONE;
    dspm_QueueAdd(m, call, &dspm.Done);
    return call->Func;
}

int dspm_EngineDeathHook(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    int executing = dspm.executing;
    if (dspm.onCard && executing < 0) {
        // The configuration transfers channel 0 took up to its current descriptor: the last
        // of them is the call the engine was executing.
        halCtx_t& hal = *m.hal;
        const hals0dmaList_t& l = hal.dma.lists[0];
        const uint32_t at = halRegRead(hal, REG_DMA_CH0_DESC);
        // Descriptors are 16 bytes apart, so an address 0x50 above the list's start means
        // descriptor 5. An address below the list counts as 0, and one beyond it as the last
        // descriptor of the batch.
        const uint32_t upTo = at >= l.PhysDesc ? std::min<uint32_t>((at - l.PhysDesc) / 16, dspm.ch0Descs - 1) : 0;
        int configs = 0;
        for (uint32_t k = 0; dspm.ch0Descs && k <= upTo; ++k) {
            const uint32_t* d = l.pVirtDesc + 4 * k;
            if ((d[3] & (1u << 30)) && ((d[3] >> 2) & 3) >= dma_SPACE_ENGINE && (d[1] >> 24) == (DSPM_ENGINE_CONFIG >> 24))
                ++configs;
        }
        // Three configuration transfers up to that point mean batch index 2. With none the index
        // is -1, which dspm_EngineDeath answers with 255 and this hook with -1.
        executing = configs - 1;
    }
    const uint8_t f = dspm_EngineDeath(m, executing);
    return f == 255 ? -1 : f;
}

void dspm_RunDone(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    // The head is read afresh each time, so calls that a callback cancels are drained here too.
    // The call is unlinked before its callback, which may free it.
    while (dspm_call_t* c = dspm.CanList) {
        dspm.CanList = c->next;
        c->next = nullptr;
        callCallback(m, c);
    }
}

// A call already cancelled is left alone. For a queued call the callback normally runs before this
// returns; a call that is running or being copied is only marked, and its callback comes later
// through Done.
void dspm_CanSingle(dspm_call_t* call) {
    dspmCtx_t& m = dspm_Of(call);
    dspm_t& dspm = m.dspm;
    DSPM_ASSERT(*m.hal, !(call->Flags & dspm_call_FREE));
    if (isAborted(call))
        return;
    ++dspm.canDepth;
    int sr = wrap_Lock(*m.hal, "dspm_CanSingle");
    cancelOne(m, call);
    wrap_Unlock(*m.hal, sr);
    endCancel(m);
}

void dspm_CanList(dspmCtx_t& m, void* entry) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    if (!entry || !dspm_env.entryCalls)
        return;
    ++dspm.canDepth;
    int sr = wrap_Lock(*m.hal, "dspm_CanList");
    // Calls that have finished but whose callbacks are still due are cancelled too, unlike in
    // dspm_CanDwell, which leaves them alone.
    for (dspm_call_t* c = *dspm_env.entryCalls(entry); c; c = c->nextOfEntry)
        if (!(c->Flags & (dspm_call_ABORT | dspm_call_FREE)))
            cancelOne(m, c);
    wrap_Unlock(*m.hal, sr);
    endCancel(m);
}

// The result is made of two bits: 1 when some call was already finished or cancelled, 2 when some
// call was cancelled here, so 3 means both and 0 means there was nothing to do. A child cancelled
// together with its parent adds bit 1 when the walk reaches it later.
int dspm_CanDwell(dspmCtx_t& m, void* dwell) {
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    if (!dspm_env.dwellPriMask || !dspm_env.dwellPriMask(dwell) || !dspm_env.dwellEntry || !dspm_env.entryCalls)
        return 0;
    int rc = 0;
    ++dspm.canDepth;
    int sr = wrap_Lock(*m.hal, "dspm_CanDwell");
    for (int i = 0;; ++i) {
        void* entry = dspm_env.dwellEntry(dwell, i);
        if (!entry)
            break;
        for (dspm_call_t* c = *dspm_env.entryCalls(entry); c; c = c->nextOfEntry) {
            if (c->Flags & (dspm_call_DONE | dspm_call_ABORT | dspm_call_FREE)) {
                rc |= 1;
            } else {
                cancelOne(m, c);
                rc |= 2;
            }
        }
    }
    wrap_Unlock(*m.hal, sr);
    // Counted before the cancelled calls' callbacks run, since those may free calls and entries of
    // the dwell.
    if ((rc & 2) && dspm_env.countTriage)
        dspm_env.countTriage(dwell);
    endCancel(m);
    return rc;
}

// Cancels one group of calls at or below the given priority, the least urgent first. Returns 0
// when callbacks ran for cancelled calls and 255 when there was nothing to cancel or another
// cancel is open.
int dspm_CanPriSingle(dspmCtx_t& m, int pri) {
    dspm_t& dspm = m.dspm;
    if (dspm.canDepth > 0 || pri < dspm.canPriFloor)
        return 255;
    dspm.canDepth = 1;
    int sr = wrap_Lock(*m.hal, "dspm_CanPriSingle");
    int lowest = pri + 1;
    for (dspm_call_t* c = dspm.Done.tail; c;) {
        dspm_call_t* pv = c->prev;
        // Above priority 5 each call waiting in Done is given up; otherwise only those already
        // cancelled are collected. `lowest` becomes the lowest priority among the rest, or stays
        // pri + 1, which the search below does not reach.
        if (pri > 5 || isAborted(c)) {
            dspm_QueueRemove(m, c);
            c->Flags &= ~dspm_call_DONE;
            c->Flags |= dspm_call_ABORT;
            c->next = dspm.CanList;
            dspm.CanList = c;
        } else if (c->Pri < lowest) {
            lowest = c->Pri;
        }
        c = pv;
    }
    if (!dspm.CanList) {
        unsigned bits = dspm.maskPreCommit | dspm.maskMOlK | dspm.maskDSPM | (1u << lowest);
        int p = -1;
        // Takes the lowest priority in use: with pri = 3, a PreCommit call at 2 and a finished one
        // at 1, p is 1.
        for (int k = 0; k <= pri; ++k)
            if (bits & (1u << k)) {
                p = k;
                break;
            }
        if (p >= 0) {
            auto cancelQueue = [&m](dspm_queue_t& q) {
                while (dspm_call_t* c = q.head)
                    cancelOne(m, c);
            };
            // Uncommitted calls go first, since no work has been spent on them. Committed ones
            // follow only if that gave nothing, and finished results come last.
            cancelQueue(dspm.PreCommit[p]);
            if (!dspm.CanList) {
                cancelQueue(dspm.MOlK[p]);
                cancelQueue(dspm.DSPM[p]);
            }
            if (!dspm.CanList) {
                for (dspm_call_t* c = dspm.Done.tail; c && !isAborted(c);) {
                    dspm_call_t* pv = c->prev;
                    if (c->Pri == lowest)
                        cancelOne(m, c);
                    c = pv;
                }
            }
        }
    }
    wrap_Unlock(*m.hal, sr);
    int rc;
    if (dspm.CanList) {
        dspm_RunDone(m);
        rc = 0;
    } else {
        // Further attempts up to this priority return at once until a call reaches Done at or
        // below it or dspm_Free resets the floor.
        dspm.canPriFloor = uint8_t(pri + 1);
        rc = 255;
    }
    dspm.canDepth = 0;
    return rc;
}

void dspm_Free(dspm_call_t* call) {
    dspmCtx_t& m = dspm_Of(call);
    const dspm_env_t& dspm_env = m.env;
    dspm_t& dspm = m.dspm;
    DSPM_ASSERT(*m.hal, call->Flags & (dspm_call_DONE | dspm_call_ABORT));
    int sr = wrap_Lock(*m.hal, "dspm_Free");
    // Children point to this record, so it has to stay while any is left; freeing the last child
    // then frees it too.
    if (call->firstChild) {
        call->Flags |= dspm_call_FREE;
        wrap_Unlock(*m.hal, sr);
        return;
    }
    call->Flags = 0;
    dspm_call_t* parentToFree = nullptr;
    if (dspm_call_t* par = call->parent) {
        dspm_call_t** link = &par->firstChild;
        while (*link && *link != call)
            link = &(*link)->nextSibling;
        if (*link)
            *link = call->nextSibling;
        if (!par->firstChild && (par->Flags & dspm_call_FREE))
            parentToFree = par;
        call->parent = nullptr;
    }
    if (call->entry && dspm_env.entryCalls) {
        dspm_call_t** link = dspm_env.entryCalls(call->entry);
        dspm_call_t** head = link;
        while (*link && *link != call)
            link = &(*link)->nextOfEntry;
        if (*link)
            *link = call->nextOfEntry;
        // The last call to leave an entry also deletes the entry, unless the entryHeld hook says
        // it is still held.
        if (!*head && !(dspm_env.entryHeld && dspm_env.entryHeld(call->entry)) && dspm_env.entryDel) {
            m.hal->wrap.trace[3] |= 0x40;
            dspm_env.entryDel(call->entry);
            m.hal->wrap.trace[3] &= ~0x40;
        }
        call->entry = nullptr;
    }
    for (dspm_slot_t& sl : call->slot) {
        // A slot that reads from the call's own block must not keep its address after the block is
        // freed. A source the call did not allocate stays untouched.
        if (sl.data == sl.copy)
            sl.data = nullptr;
        blkFree(m, sl.copy);
    }
    dspm.canPriFloor = 0;
    wrap_Unlock(*m.hal, sr);
    if (dspm_env.freeCall)
        dspm_env.freeCall(call);
    if (parentToFree) {
        // The parent's DONE or ABORT flag is still set, so the check at the top passes, and
        // freeing it may in turn free its own waiting parent.
        parentToFree->Flags &= ~dspm_call_FREE;
        dspm_Free(parentToFree);
    }
}

void dspm_SetPri(dspm_call_t* call, int pri) {
    dspmCtx_t& m = dspm_Of(call);
    if (call->Pri == pri)
        return;
    int sr = wrap_Lock(*m.hal, "dspm_SetPri");
    // A call that is running, in a batch or in Done is in no priority queue, so its priority stays
    // as it was.
    dspm_queue_t* q = call->queue ? priQueueOfKind(m, call->queue, pri) : nullptr;
    if (q) {
        // Raising a call raises less urgent parents first, since it has to wait for them; lowering
        // it lowers more urgent children with it. These nested calls take the lock again while it
        // is held. The call joins its new queue at the tail.
        const bool raising = pri > call->Pri;
        if (raising && call->parent && call->parent->Pri < pri)
            dspm_SetPri(call->parent, pri);
        dspm_QueueRemove(m, call);
        call->Pri = uint8_t(pri);
        dspm_QueueAdd(m, call, q);
        if (!raising)
            for (dspm_call_t* k = call->firstChild; k; k = k->nextSibling)
                if (k->Pri > pri)
                    dspm_SetPri(k, pri);
    }
    wrap_Unlock(*m.hal, sr);
}

void dspm_Dump(dspmCtx_t& m) {
    dspm_t& dspm = m.dspm;
    // Builds one line with the highest priority first, such as "DSPM MOlK:5=2:3=1 Done=4" for two
    // MOlK calls at priority 5, one at 3 and four finished calls. When nothing is pending, nothing
    // is logged.
    std::string line = "DSPM";
    auto queues = [&](const char* name, dspm_queue_t* qs) {
        std::string part;
        for (int p = DSPM_NPRI - 1; p >= 0; --p)
            if (qs[p].count)
                part += ":" + std::to_string(p) + "=" + std::to_string(qs[p].count);
        if (!part.empty())
            line += std::string(" ") + name + part;
    };
    queues("PreCommit", dspm.PreCommit);
    queues("MOlK", dspm.MOlK);
    queues("DSPM", dspm.DSPM);
    if (dspm.Done.count)
        line += " Done=" + std::to_string(dspm.Done.count);
    if (dspm.CanList)
        line += " CanList";
    for (dspm_call_t* c : dspm.SaveDMA)
        if (c) {
            line += " SaveDMA";
            break;
        }
    if (dspm.SaveMOlK)
        line += " SaveMOlK";
    if (line != "DSPM")
        halLog(*m.hal, "DSPM", 0, "%s", line.c_str());
}
