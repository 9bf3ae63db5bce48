#include "sensor/src/hal/hals0_buf.h"

#include <algorithm>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals0_dma.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap_lock.h"

namespace {

constexpr const char* SRC = "hals0_buf";
constexpr int kPollLimit = 10000;
constexpr uint32_t kRetryUs = 2000;
constexpr int kMaxSrcVec = 64;
constexpr uint8_t kTraceBuf[HALS0BUF_N] = {0x20, 0x21, 0x22};

uint32_t reg(const halCtx_t& hal, const hals0bufCtrl_t& c, unsigned word) { return halRegRead(hal, c.Regs + 4 * word); }
void setReg(const halCtx_t& hal, const hals0bufCtrl_t& c, unsigned word, uint32_t v) { halRegWrite(hal, c.Regs + 4 * word, v); }

uint32_t blkEnd(const smc0blk_t* b) { return b->Addr + b->Size; }
bool contains(const smc0blk_t* b, uint32_t addr) { return addr >= b->Addr && addr < blkEnd(b); }

// Buffers a dwell uses, by its flags.
bool uses(const hals0bufDwell_t* d, int buffer) {
    static const uint32_t mask[HALS0BUF_N] = {0x04, 0x20 | 0x800, 0x40};
    return (d->Flags & mask[buffer]) != 0;
}

void unlink(const halCtx_t& hal, hals0bufCtrl_t& c, smc0blk_t* b) {
    if (c.Head == b) {
        c.Head = b->next;
    } else {
        smc0blk_t* p = c.Head;
        while (p && p->next != b)
            p = p->next;
        HAL_CHECK(hal, SRC, p != 0);
        p->next = b->next;
    }
    if (c.Tail == b)
        c.Tail = nullptr;
    b->next = nullptr;
    b->Flags = 0;
    smc0poolV_free(b);
}

// The block that holds `addr` in the chain from `from`, or none.
smc0blk_t* findBlock(smc0blk_t* from, uint32_t addr) {
    for (smc0blk_t* b = from; b; b = b->next)
        if (contains(b, addr))
            return b;
    return nullptr;
}

// Queues the chip-to-host copy of one descriptor on channel 3.
void queueCopy(halCtx_t& hal, hals0bufCtrl_t& c, hals0bufData_t* d) {
    smc0blk_t* b = findBlock(c.Head, d->Start);
    HAL_CHECK(hal, SRC, b != 0);
    wrapIov_t src[kMaxSrcVec + 1];
    int n = 0;
    uint32_t at = d->Start, left = d->Len;
    while (left > 0) {
        HAL_CHECK(hal, SRC, b != 0 && n < kMaxSrcVec);
        const uint32_t piece = std::min(left, blkEnd(b) - at);
        src[n++] = {at, piece};
        left -= piece;
        b = b->next;
        if (b)
            at = b->Addr;
    }
    src[n] = {0, 0};
    const wrapIov_t dst[2] = {{d->Host->Addr, d->Len}, {0, 0}};
    hals0dma_Add(hal, &hal.dma.lists[3], src, dst, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0x40);
}

// Frees the chip blocks of a dwell's share that no later data needs.
void release(const halCtx_t& hal, hals0bufCtrl_t& c, const hals0bufData_t& d) {
    if (d.Start == HALS0BUF_NONE)
        return;
    while (c.Head && c.Head != c.Current && !contains(c.Head, d.Start))
        unlink(hal, c, c.Head);
    if (!c.Head || c.Head == c.Current)
        return;
    uint32_t left = d.Len, at = d.Start;
    while (c.Head && c.Head != c.Current && at + left >= blkEnd(c.Head)) {
        left -= blkEnd(c.Head) - at;
        unlink(hal, c, c.Head);
        if (c.Head)
            at = c.Head->Addr;
    }
}

bool shortOfBlocks(const halCtx_t& hal) {
    return std::any_of(std::begin(hal.buf.ctrl), std::end(hal.buf.ctrl), [](const hals0bufCtrl_t& c) { return c.BlkSize && c.NeedMore; });
}

// A buffer short of blocks holds the chip once its halves are full (the chip waits a while for
// the next). Blocks come back as dwells' copies complete, also in the middle of a dwell when no
// step of the scheduler polls: so they are looked for every few milliseconds until it has them.
void retryWhileShort(halCtx_t& hal) {
    hals0tmr_t& t = hal.buf.retry.tmr;
    if (t.State != hals0tmr_state_arm && shortOfBlocks(hal))
        hals0tmr_start(hal, &t, static_cast<int32_t>(hals0tmr_UsToTicks(hal, kRetryUs)));
}

void retryTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    halCtx_t& hal = hals0tmr_Owner(tmr);
    hals0buf_Poll(hal);
    retryWhileShort(hal);
}

// The chip found no half to write into and dropped records. The daemon goes on: the loss is
// counted and said once; both halves get fresh blocks and the stream starts again at the first,
// so what was written before stays in the chain for the dwell that collects it.
void recoverOverrun(halCtx_t& hal, int buffer) {
    hals0bufCtrl_t& c = hal.buf.ctrl[buffer];
    if (hal.buf.overruns[buffer]++ == 0)
        halLog(hal, "HAL", 0, "***WARNING: data buffer %d overran: the records it could not hold are lost (counted, said once)", buffer);
    setReg(hal, c, 1, 4);
    smc0blk_t* const last = c.Tail;  // the chip wrote every block supplied
    c.NeedMore = static_cast<uint8_t>(2 + (c.Spare ? 0 : 1));
    hals0buf_Refill(hal, buffer);
    retryWhileShort(hal);
    smc0blk_t* const next = last ? last->next : c.Head;
    if (!next)
        return;  // no block to be had: the stream stays stopped until the next refill
    setReg(hal, c, 6, next->Addr / 4);
    setReg(hal, c, 0, 3);
}

bool listEmpty(const halCtx_t& hal) {
    const hals0dmaList_t& l = hal.dma.lists[3];
    return l.pDesc == l.pVirtDesc;
}

}  // namespace

void hals0buf_Init(halCtx_t& hal, int buffer, uint32_t regs, uint32_t blockSize, uint32_t alignMask) {
    HAL_CHECK(hal, SRC, buffer >= 0 && buffer < HALS0BUF_N);
    hals0bufCtrl_t& c = hal.buf.ctrl[buffer];
    c = hals0bufCtrl_t{};
    c.Regs = regs;
    c.BlkSize = blockSize;
    c.AlignMask = alignMask;
    c.NeedMore = 3;
    hal.buf.retry = {hals0tmr_t{0, retryTick, 0, hals0tmr_state_idle}, &hal};  // the chip's timers start afresh after this
}

int hals0buf_Refill(halCtx_t& hal, int buffer) {
    hals0bufCtrl_t& c = hal.buf.ctrl[buffer];
    while (c.NeedMore > 0) {
        smc0blk_t* b = c.Spare;
        c.Spare = nullptr;
        if (!b) {
            b = smc0poolV_alloc(hal.buf.chipPool, 7, c.BlkSize, c.AlignMask);
            if (!b)
                break;
            if (--c.NeedMore == 0) {
                c.Spare = b;
                break;
            }
        }
        b->Flags |= smc0blk_flag_HwWrite;
        b->next = nullptr;
        const unsigned w = c.Toggle ? 4 : 2;
        setReg(hal, c, w, b->Addr / 4);
        setReg(hal, c, w + 1, (b->Addr + b->Size - 4) / 4);
        c.Toggle ^= 1;
        if (!c.Tail) {
            setReg(hal, c, 6, b->Addr / 4);
            c.Current = c.Head = b;
            c.wrAddr = b->Addr;
            setReg(hal, c, 0, 3);
        } else {
            c.Tail->next = b;
        }
        c.Tail = b;
    }
    return c.NeedMore;
}

void hals0buf_Irq(halCtx_t& hal, int buffer) {
    hals0bufCtrl_t& c = hal.buf.ctrl[buffer];
    const uint32_t ctrl = reg(hal, c, 0);
    if (ctrl & buf_Ctrl_PP_ORUN) {
        recoverOverrun(hal, buffer);
        return;
    }
    if (!(ctrl & buf_Ctrl_PP_IRQ))
        halFatal(hal, SRC, __LINE__, "(buf_Ctrl & (buf_Ctrl_PP_IRQ+buf_Ctrl_PP_ORUN)) == buf_Ctrl_PP_IRQ");
    setReg(hal, c, 1, 4);
    // One more half to supply. Short of blocks, halves already owed are still owed (the chip
    // hands over at most both): what Refill cannot supply now the retry supplies later.
    ++c.NeedMore;
    hals0buf_Refill(hal, buffer);
    if (reg(hal, c, 0) & buf_Ctrl_PP_ORUN)
        recoverOverrun(hal, buffer);
    retryWhileShort(hal);
}

void hals0buf_Collect(halCtx_t& hal, int buffer, hals0bufData_t* data) {
    hals0bufCtrl_t& c = hal.buf.ctrl[buffer];
    HAL_CHECK(hal, SRC, c.Current != 0);
    uint32_t ctrl = reg(hal, c, 0);
    if (!(ctrl & buf_Ctrl_IDLE)) {
        setReg(hal, c, 1, 2);
        int tmo = kPollLimit;
        while (!((ctrl = reg(hal, c, 0)) & buf_Ctrl_IDLE))
            if (--tmo == 0)
                halFatal(hal, SRC, __LINE__, "--TMO != 0");
    }
    if (ctrl & buf_Ctrl_PP_ORUN)
        recoverOverrun(hal, buffer);
    const uint32_t curAddr = reg(hal, c, 6) * 4;
    smc0blk_t* blk = c.Current;
    uint32_t at = c.wrAddr;
    if (at == blkEnd(blk) && blk->next) {
        blk = blk->next;
        at = blk->Addr;
    }
    if (data) {
        data->Start = at;
        data->Owner = &hal;
    }
    uint32_t amount = 0;
    while (!contains(blk, curAddr)) {
        amount += blkEnd(blk) - at;
        smc0blk_t* passed = blk;
        blk = blk->next;
        HAL_CHECK(hal, SRC, blk != 0);
        at = blk->Addr;
        if (!data && passed != c.Current)
            unlink(hal, c, passed);
    }
    c.Current = blk;
    if (curAddr < at)
        halFatal(hal, SRC, __LINE__, "buf_CurrAddr >= ctrl->wrAddr");
    amount += curAddr - at;
    if (data) {
        data->Len = amount;
        data->Host = nullptr;
    }
    if (amount > c.MaxUsed) {
        c.MaxUsed = amount;
        if (amount > c.BlkSize)
            halLog(hal, "HAL", 0, "***WARNING: MaxUsed%03X=%X", c.Regs / 4, amount);
    }
    c.Total += static_cast<int32_t>(amount / 32);
    c.wrAddr = curAddr;
}

void hals0buf_Queue(halCtx_t& hal, hals0bufDwell_t* dwell) { hal.buf.completion.push_back(dwell); }

int hals0buf_Pending(const halCtx_t& hal) { return static_cast<int>(hal.buf.completion.size()); }

uint64_t hals0buf_Overruns(const halCtx_t& hal) {
    uint64_t n = 0;
    for (const std::atomic<uint32_t>& v : hal.buf.overruns)
        n += v.load(std::memory_order_relaxed);
    return n;
}

void hals1buf_Complete(halCtx_t& hal) {
    std::deque<hals0bufDwell_t*>& completion = hal.buf.completion;
    uint8_t* const wrap_trace = hal.wrap.trace;
    const uint8_t savedTrace = wrap_trace[1];
    while (!completion.empty()) {
        hals0bufDwell_t* dwell = completion.front();
        bool waiting = false;
        for (int k = 0; k < HALS0BUF_N && !waiting; ++k) {
            hals0bufData_t& d = dwell->Data[k];
            if (!d.Len || d.Host)
                continue;
            wrap_trace[1] = kTraceBuf[k];
            smc0blk_t* h = smc0poolV_alloc(hal.buf.hostPool, 7, d.Len, hal.buf.ctrl[k].AlignMask);
            if (!h) {
                waiting = true;  // host memory short: this dwell and those behind it wait
                break;
            }
            h->Flags |= smc0blk_flag_HostCopy;
            d.Host = h;
            queueCopy(hal, hal.buf.ctrl[k], &d);
        }
        if (waiting || !listEmpty(hal))
            break;
        wrap_trace[1] = 0x23;
        for (int k = 0; k < HALS0BUF_N; ++k)
            if (uses(dwell, k))
                release(hal, hal.buf.ctrl[k], dwell->Data[k]);
        wrap_trace[1] = 0x24;
        completion.pop_front();
        if (hal.If.dwellDone)
            hal.If.dwellDone(dwell);
    }
    wrap_trace[1] = 0x25;
    if (hal.If.dmaIn)
        hal.If.dmaIn();
    if (!listEmpty(hal)) {
        wrap_trace[1] = 0x26;
        hals0dma_Start(hal, 3, &hal.dma.lists[3], [](void* chip) { hals1buf_Complete(*static_cast<halCtx_t*>(chip)); }, &hal);
    }
    wrap_trace[1] = savedTrace;
}

void hals0buf_Poll(halCtx_t& hal) {
    if (listEmpty(hal))
        hals1buf_Complete(hal);
    for (int k = 0; k < HALS0BUF_N; ++k)
        if (hals0buf_Refill(hal, k) != 0)
            break;
}

uint32_t hals1buf_pull(halCtx_t& hal, hals0bufData_t* data, uint32_t** out) {
    if (data->Len) {
        HAL_CHECK(hal, SRC, data->Host != 0);
        *out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(data->Host->Addr));
        const uint32_t len = data->Len;
        data->Len = 0;
        return len;
    }
    if (data->Host) {
        const int sr = wrap_Lock(hal, "hals1buf_pull");
        smc0poolV_free(data->Host);
        data->Host = nullptr;
        wrap_Unlock(hal, sr);
    }
    return 0;
}

int hals0buf_NeedsBlocks(halCtx_t& hal) {
    hals0buf_Poll(hal);
    for (const hals0bufCtrl_t& c : hal.buf.ctrl)
        if (c.BlkSize && c.NeedMore)
            return 1;
    return 0;
}
