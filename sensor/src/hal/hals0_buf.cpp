#include "sensor/src/hal/hals0_buf.h"

#include <algorithm>

#include "sensor/src/hal/hal.h"

namespace {

hals0bufState_t& B() { return hal_Ctx().buf; }

constexpr const char* SRC = "hals0_buf";
constexpr int kPollLimit = 10000;
constexpr uint32_t kRetryUs = 2000;
constexpr int kMaxSrcVec = 64;
constexpr uint8_t kTraceBuf[HALS0BUF_N] = {0x20, 0x21, 0x22};

uint32_t reg(const hals0bufCtrl_t& c, unsigned word) { return ZURN_REGREAD(c.Regs + 4 * word); }
void setReg(const hals0bufCtrl_t& c, unsigned word, uint32_t v) { ZURN_REGWRITE(c.Regs + 4 * word, v); }

uint32_t blkEnd(const smc0blk_t* b) { return b->Addr + b->Size; }
bool contains(const smc0blk_t* b, uint32_t addr) { return addr >= b->Addr && addr < blkEnd(b); }

// Buffers a dwell uses, by its flags.
bool uses(const hals0bufDwell_t* d, int buffer) {
    static const uint32_t mask[HALS0BUF_N] = {0x04, 0x20 | 0x800, 0x40};
    return (d->Flags & mask[buffer]) != 0;
}

void unlink(hals0bufCtrl_t& c, smc0blk_t* b) {
    if (c.Head == b) {
        c.Head = b->next;
    } else {
        smc0blk_t* p = c.Head;
        while (p && p->next != b)
            p = p->next;
        HAL_ASSERT(SRC, p != 0);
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
void queueCopy(hals0bufCtrl_t& c, hals0bufData_t* d) {
    smc0blk_t* b = findBlock(c.Head, d->Start);
    HAL_ASSERT(SRC, b != 0);
    wrapIov_t src[kMaxSrcVec + 1];
    int n = 0;
    uint32_t at = d->Start, left = d->Len;
    while (left > 0) {
        HAL_ASSERT(SRC, b != 0 && n < kMaxSrcVec);
        const uint32_t piece = std::min(left, blkEnd(b) - at);
        src[n++] = {at, piece};
        left -= piece;
        b = b->next;
        if (b)
            at = b->Addr;
    }
    src[n] = {0, 0};
    const wrapIov_t dst[2] = {{d->Host->Addr, d->Len}, {0, 0}};
    hals0dma_Add(&hal_Ctx().dma.lists[3], src, dst, dma_SPACE_CHIP, dma_SPACE_HOST, dma_FMT_16, dma_FMT_16, 0x40);
}

// Frees the chip blocks of a dwell's share that no later data needs.
void release(hals0bufCtrl_t& c, const hals0bufData_t& d) {
    if (d.Start == HALS0BUF_NONE)
        return;
    while (c.Head && c.Head != c.Current && !contains(c.Head, d.Start))
        unlink(c, c.Head);
    if (!c.Head || c.Head == c.Current)
        return;
    uint32_t left = d.Len, at = d.Start;
    while (c.Head && c.Head != c.Current && at + left >= blkEnd(c.Head)) {
        left -= blkEnd(c.Head) - at;
        unlink(c, c.Head);
        if (c.Head)
            at = c.Head->Addr;
    }
}

bool shortOfBlocks() {
    return std::any_of(std::begin(B().ctrl), std::end(B().ctrl), [](const hals0bufCtrl_t& c) { return c.BlkSize && c.NeedMore; });
}

// A buffer short of blocks holds the chip once its halves are full (the chip waits a while for
// the next). Blocks come back as dwells' copies complete, also in the middle of a dwell when no
// step of the scheduler polls: so they are looked for every few milliseconds until it has them.
void retryWhileShort() {
    hals0tmr_t& t = B().retry;
    if (t.State != hals0tmr_state_arm && shortOfBlocks())
        hals0tmr_start(&t, static_cast<int32_t>(hals0tmr_UsToTicks(kRetryUs)));
}

void retryTick(hals0tmr_t* tmr) {
    if (tmr->State != hals0tmr_state_expired)
        return;
    hals0buf_Poll();
    retryWhileShort();
}

// The chip found no half to write into and dropped records. The daemon goes on: the loss is
// counted and said once; both halves get fresh blocks and the stream starts again at the first,
// so what was written before stays in the chain for the dwell that collects it.
void recoverOverrun(int buffer) {
    hals0bufCtrl_t& c = B().ctrl[buffer];
    if (B().overruns[buffer]++ == 0)
        halLog("HAL", 0, "***WARNING: data buffer %d overran: the records it could not hold are lost (counted, said once)", buffer);
    setReg(c, 1, 4);
    smc0blk_t* const last = c.Tail;  // the chip wrote every block supplied
    c.NeedMore = static_cast<uint8_t>(2 + (c.Spare ? 0 : 1));
    hals0buf_Refill(buffer);
    retryWhileShort();
    smc0blk_t* const next = last ? last->next : c.Head;
    if (!next)
        return;  // no block to be had: the stream stays stopped until the next refill
    setReg(c, 6, next->Addr / 4);
    setReg(c, 0, 3);
}

bool listEmpty() {
    const hals0dmaList_t& l = hal_Ctx().dma.lists[3];
    return l.pDesc == l.pVirtDesc;
}

}  // namespace

void hals0buf_Init(int buffer, uint32_t regs, uint32_t blockSize, uint32_t alignMask) {
    HAL_ASSERT(SRC, buffer >= 0 && buffer < HALS0BUF_N);
    hals0bufCtrl_t& c = B().ctrl[buffer];
    c = hals0bufCtrl_t{};
    c.Regs = regs;
    c.BlkSize = blockSize;
    c.AlignMask = alignMask;
    c.NeedMore = 3;
    B().retry = hals0tmr_t{0, retryTick, 0, hals0tmr_state_idle};  // the chip's timers start afresh after this
}

int hals0buf_Refill(int buffer) {
    hals0bufCtrl_t& c = B().ctrl[buffer];
    while (c.NeedMore > 0) {
        smc0blk_t* b = c.Spare;
        c.Spare = nullptr;
        if (!b) {
            b = smc0poolV_alloc(B().chipPool, 7, c.BlkSize, c.AlignMask);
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
        setReg(c, w, b->Addr / 4);
        setReg(c, w + 1, (b->Addr + b->Size - 4) / 4);
        c.Toggle ^= 1;
        if (!c.Tail) {
            setReg(c, 6, b->Addr / 4);
            c.Current = c.Head = b;
            c.wrAddr = b->Addr;
            setReg(c, 0, 3);
        } else {
            c.Tail->next = b;
        }
        c.Tail = b;
    }
    return c.NeedMore;
}

void hals0buf_Irq(int buffer) {
    hals0bufCtrl_t& c = B().ctrl[buffer];
    const uint32_t ctrl = reg(c, 0);
    if (ctrl & buf_Ctrl_PP_ORUN) {
        recoverOverrun(buffer);
        return;
    }
    if (!(ctrl & buf_Ctrl_PP_IRQ))
        halFatal(SRC, __LINE__, "(buf_Ctrl & (buf_Ctrl_PP_IRQ+buf_Ctrl_PP_ORUN)) == buf_Ctrl_PP_IRQ");
    setReg(c, 1, 4);
    // One more half to supply. Short of blocks, halves already owed are still owed (the chip
    // hands over at most both): what Refill cannot supply now the retry supplies later.
    ++c.NeedMore;
    hals0buf_Refill(buffer);
    if (reg(c, 0) & buf_Ctrl_PP_ORUN)
        recoverOverrun(buffer);
    retryWhileShort();
}

void hals0buf_Collect(int buffer, hals0bufData_t* data) {
    hals0bufCtrl_t& c = B().ctrl[buffer];
    HAL_ASSERT(SRC, c.Current != 0);
    uint32_t ctrl = reg(c, 0);
    if (!(ctrl & buf_Ctrl_IDLE)) {
        setReg(c, 1, 2);
        int tmo = kPollLimit;
        while (!((ctrl = reg(c, 0)) & buf_Ctrl_IDLE))
            if (--tmo == 0)
                halFatal(SRC, __LINE__, "--TMO != 0");
    }
    if (ctrl & buf_Ctrl_PP_ORUN)
        recoverOverrun(buffer);
    const uint32_t curAddr = reg(c, 6) * 4;
    smc0blk_t* blk = c.Current;
    uint32_t at = c.wrAddr;
    if (at == blkEnd(blk) && blk->next) {
        blk = blk->next;
        at = blk->Addr;
    }
    if (data)
        data->Start = at;
    uint32_t amount = 0;
    while (!contains(blk, curAddr)) {
        amount += blkEnd(blk) - at;
        smc0blk_t* passed = blk;
        blk = blk->next;
        HAL_ASSERT(SRC, blk != 0);
        at = blk->Addr;
        if (!data && passed != c.Current)
            unlink(c, passed);
    }
    c.Current = blk;
    if (curAddr < at)
        halFatal(SRC, __LINE__, "buf_CurrAddr >= ctrl->wrAddr");
    amount += curAddr - at;
    if (data) {
        data->Len = amount;
        data->Host = nullptr;
    }
    if (amount > c.MaxUsed) {
        c.MaxUsed = amount;
        if (amount > c.BlkSize)
            halLog("HAL", 0, "***WARNING: MaxUsed%03X=%X", c.Regs / 4, amount);
    }
    c.Total += static_cast<int32_t>(amount / 32);
    c.wrAddr = curAddr;
}

void hals0buf_Queue(hals0bufDwell_t* dwell) { B().completion.push_back(dwell); }

int hals0buf_Pending() { return static_cast<int>(B().completion.size()); }

void hals1buf_Complete() {
    halCtx_t& hal = hal_Ctx();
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
            smc0blk_t* h = smc0poolV_alloc(B().hostPool, 7, d.Len, B().ctrl[k].AlignMask);
            if (!h) {
                waiting = true;  // host memory short: this dwell and those behind it wait
                break;
            }
            h->Flags |= smc0blk_flag_HostCopy;
            d.Host = h;
            queueCopy(B().ctrl[k], &d);
        }
        if (waiting || !listEmpty())
            break;
        wrap_trace[1] = 0x23;
        for (int k = 0; k < HALS0BUF_N; ++k)
            if (uses(dwell, k))
                release(B().ctrl[k], dwell->Data[k]);
        wrap_trace[1] = 0x24;
        completion.pop_front();
        if (hal.If.dwellDone)
            hal.If.dwellDone(dwell);
    }
    wrap_trace[1] = 0x25;
    if (hal.If.dmaIn)
        hal.If.dmaIn();
    if (!listEmpty()) {
        wrap_trace[1] = 0x26;
        hals0dma_Start(3, &hal.dma.lists[3], [](void*) { hals1buf_Complete(); }, nullptr);
    }
    wrap_trace[1] = savedTrace;
}

void hals0buf_Poll() {
    if (listEmpty())
        hals1buf_Complete();
    for (int k = 0; k < HALS0BUF_N; ++k)
        if (hals0buf_Refill(k) != 0)
            break;
}

uint32_t hals1buf_pull(hals0bufData_t* data, uint32_t** out) {
    if (data->Len) {
        HAL_ASSERT(SRC, data->Host != 0);
        *out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(data->Host->Addr));
        const uint32_t len = data->Len;
        data->Len = 0;
        return len;
    }
    if (data->Host) {
        const int sr = wrap_Lock("hals1buf_pull");
        smc0poolV_free(data->Host);
        data->Host = nullptr;
        wrap_Unlock(sr);
    }
    return 0;
}

int hals0buf_NeedsBlocks() {
    hals0buf_Poll();
    for (const hals0bufCtrl_t& c : B().ctrl)
        if (c.BlkSize && c.NeedMore)
            return 1;
    return 0;
}
