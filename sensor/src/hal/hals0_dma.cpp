/*
 * Turns a copy between two segment lists into four-word descriptors, hands the finished chain to
 * one of four channels, and closes it when the hardware is done. A list is set up once, filled by
 * one or more hals0dma_Add calls, then given to hals0dma_Start. It stays in hal.dma.active until
 * hals0dma_Isr or hals0dma_Wait releases it, which empties it for the next round. hals0dma_Init
 * has to run first, because the byte order it detects goes into the control words of host copies.
 * The list's pDesc is the write position, and equality with pVirtDesc means empty.
 */
#include "sensor/src/hal/hals0_dma.h"

#include <algorithm>
#include <vector>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/zurn.h"

namespace {

constexpr const char* SRC = "hals0_dma";
constexpr uint32_t DMA_BASE = 0x1800;
constexpr uint32_t DMA_STRIDE = 0x20;
constexpr uint32_t DMA_CSR1 = 0x04;
constexpr uint32_t DMA_COPY = 0x10;
constexpr uint32_t DMA_CSR0 = 0x18FC;
constexpr uint32_t dma_CSR1_SrcErr = 0x08;
constexpr uint32_t dma_CSR1_DstErr = 0x10;
// The two error bits lie outside this mask, so a channel that stopped on an error can read as not
// busy; errors need their own test.
constexpr uint32_t dma_CSR1_Busy = 0x67;
constexpr uint32_t dma_CSR0_IRQ0 = 0x100;
constexpr uint32_t dma_CSR0_IRQS = 0xF00;

constexpr uint32_t DESC_BUILT = 1u << 28;
constexpr uint32_t DESC_IRQ = 1u << 29;
constexpr uint32_t DESC_FIRST = 1u << 30;
constexpr uint32_t DESC_LAST = 1u << 31;
constexpr unsigned UNIT_CODE = 3;  // 4 << 3 = 32 bytes in every space
// Source and destination counts share one descriptor word, 16 bits for each, which sets this
// limit.
constexpr uint32_t MAX_UNITS = 0xFFFF;

void defaultEngineDump(halCtx_t& hal, const char* message) {
    halLog(hal, "HAL", 0, "%s", message);
    halFatal(hal, SRC, __LINE__, message);
}

uint32_t chanReg(int c, uint32_t r) { return DMA_BASE + DMA_STRIDE * c + r; }

unsigned widthOf(unsigned fmt) { return fmt == 0 ? 8 : fmt == 1 ? 10 : fmt == 2 ? 12 : 16; }
// The smallest run of samples that ends on a 32-bit word boundary. At 10 bits a sample takes 2 *
// 10 = 20 bits, so 8 samples fill 160 bits, the 5 words that groupWords gives.
unsigned groupSamples(unsigned fmt) { return fmt == 0 ? 2 : fmt == 1 ? 8 : fmt == 2 ? 4 : 1; }
unsigned groupWords(unsigned fmt) { return fmt == 0 ? 1 : fmt == 1 ? 5 : fmt == 2 ? 3 : 1; }

// Rounds up to whole words: 9 samples of format 1 take 180 bits, and (45 + 7) / 8 gives 6 words.
uint32_t wordsOf(uint32_t n, unsigned fmt) {
    switch (fmt) {
    case 0: return (n + 1) / 2;
    case 1: return (5 * n + 7) / 8;
    case 2: return (3 * n + 3) / 4;
    default: return n;
    }
}

// Detaches the channel's list and rewinds it for reuse. CallDone and User are left in place
// because hals0dma_Isr calls back after this.
void release(halCtx_t& hal, int c) {
    hals0dmaList_t* list = hal.dma.active[c];
    hal.dma.active[c] = nullptr;
    // The terminator needs a free slot behind the kept entries; the limit in keepHost reserves it.
    list->HostSrcVec[list->numHostSrcVec] = {0, 0};
    list->HostDstVec[list->numHostDstVec] = {0, 0};
    hals0dma_Sync(list->HostSrcVec, 1);
    hals0dma_Sync(list->HostDstVec, 2);
    list->numHostSrcVec = 0;
    list->numHostDstVec = 0;
    list->pDesc = list->pVirtDesc;
}

// Where a descriptor list's walk over its source and destination segments stands.
struct DmaWalk {
    const wrapIov_t* src;
    const wrapIov_t* dst;
    uint32_t srcPtr, srcLen, dstPtr, dstLen;
    uint32_t carry;  // source bits the engine holds over
    uint32_t skip;   // source samples still to skip
    bool first;      // the list's first descriptor is still to come
    // Steps without looking for the end of the vector, so the caller must first see that the next
    // entry has a length.
    void nextSrc() {
        ++src;
        srcPtr = src->Addr;
        srcLen = src->Len;
    }
    void nextDst() {
        ++dst;
        dstPtr = dst->Addr;
        dstLen = dst->Len;
    }
};

// Host buffers are kept for the synchronisation at completion and mapped to chip addresses.
const wrapIov_t* keepHost(halCtx_t& hal, const wrapIov_t* vec, wrapIov_t* kept, uint32_t& count, wrapIov_t* phys, uint32_t op) {
    for (const wrapIov_t* v = vec; v->Len; ++v) {
        HAL_CHECK(hal, SRC, count < (HALS0DMA_MAXVEC-1));
        // Entries are appended, since several copies can be added to one list before it starts and
        // they all have to be kept until its release.
        kept[count++] = *v;
    }
    return hals0dma_Map(hal, vec, phys, HALS0DMA_MAXVEC + 1, op);
}

// The control word the list's descriptors share: formats, spaces, byte swaps, unit size.
uint32_t descControl(const halCtx_t& hal, unsigned srcSpace, unsigned dstSpace, unsigned srcFmt, unsigned dstFmt, uint32_t flags) {
    // Byte order is corrected on the host side only; a chip-side space gets swap code 0.
    const unsigned srcSwap = srcSpace == dma_SPACE_HOST ? hal.dma.hostSwap : 0;
    const unsigned dstSwap = dstSpace == dma_SPACE_HOST ? hal.dma.hostSwap : 0;
    uint32_t ctrl = dstFmt | dstSpace << 2 | dstSwap << 5 | srcFmt << 9 | srcSpace << 11 | srcSwap << 14 |
                    UNIT_CODE << 16 | DESC_BUILT;
    // The flag inverts the upper bit of the two-bit swap code, so a detected code of 3 becomes 1
    // and 0 becomes 2. It affects 16-bit host data alone.
    if (flags & dma_FLAG_SWAP) {
        if (srcSpace == dma_SPACE_HOST && srcFmt == dma_FMT_16)
            ctrl ^= 1u << 15;
        if (dstSpace == dma_SPACE_HOST && dstFmt == dma_FMT_16)
            ctrl ^= 1u << 6;
    }
    return ctrl;
}

// A descriptor that reads the rest of the source segment into the engine's carry and writes
// nothing; the walk goes on at the next source segment.
void addCarryDescriptor(halCtx_t& hal, hals0dmaList_t* list, DmaWalk& w, uint32_t ctrl, unsigned srcSpace, uint32_t bits) {
    uint32_t* d = list->pDesc;
    // With 4-byte units the source address needs neither rounding nor a start offset, unlike the
    // descriptors hals0dma_Add writes itself.
    d[0] = w.srcPtr;
    d[1] = w.dstPtr;
    d[2] = (w.srcLen / 4) << 16;  // in 4-byte source units, no destination
    // Clearing the source unit code selects 4-byte units, to match the count in the word before.
    d[3] = (ctrl & ~(3u << 16)) | (w.first ? DESC_FIRST | w.skip << 18 : 0);
    list->pDesc += 4;
    ++hal.dma.stats.Descriptors;
    hal.dma.stats.SrcUnits[srcSpace] += (w.srcLen + 31) / 32;
    w.carry += w.srcLen * 8;
    // The engine is told the skip once, in the first descriptor, so the walk must follow what it
    // has already dropped. With 20-bit samples, a 4-byte segment and a skip of 2, one sample goes,
    // leaving 12 bits of carry and a skip of 1.
    while (w.skip > 0 && w.carry >= bits) {
        w.carry -= bits;
        --w.skip;
    }
    w.first = false;
    w.nextSrc();
}

}  // namespace

void hals0dma_Init(halCtx_t& hal, uint32_t* block16) {
    // The card reads this back into channel 0's copy registers: swapped words mean the card
    // sees host memory byte-reversed.
    block16[0] = 0x1034587C;
    block16[1] = 0x7C583410;
    // These stand where a descriptor has its count and control words, so the probe asks for no
    // units to be moved.
    block16[2] = 0;
    block16[3] = 0;
    wrapIov_t buf[2] = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block16)), 16}, {0, 0}};
    wrapIov_t seg[3];
    // A limit of 2 leaves room for one segment plus the terminator, so the block must be
    // contiguous for the card.
    hals0dma_Map(hal, buf, seg, 2, 0);
    halRegWrite(hal, DMA_CSR0, 4);
    halRegWrite(hal, chanReg(0, 0), seg[0].Addr);
    int TMO = 10000;
    while (halRegRead(hal, chanReg(0, DMA_CSR1)) & dma_CSR1_Busy)
        HAL_CHECK(hal, SRC, --TMO != 0);
    const uint32_t a = halRegRead(hal, chanReg(0, DMA_COPY));
    const uint32_t b = halRegRead(hal, chanReg(0, DMA_COPY + 4));
    if (a == 0x1034587C && b == 0x7C583410)
        hal.dma.hostSwap = 0;
    else if (a == 0x7C583410 && b == 0x1034587C)
        hal.dma.hostSwap = 3;
    else
        halFatal(hal, SRC, __LINE__, "DMA Endian Error");
    halRegWrite(hal, chanReg(0, 0), 0);
    // hostSwap is 0 or 3, so the addition touches only the two lowest bits.
    halRegWrite(hal, DMA_CSR0, 0x104 + hal.dma.hostSwap);
}

// Size is in bytes and is cut down to whole 16-byte descriptors: 100 bytes hold 6. The list keeps
// a pointer to the area, which must outlive it.
void hals0dma_ListInit(const halCtx_t& hal, hals0dmaList_t* list, uint32_t* area, uint32_t size) {
    HAL_CHECK(hal, SRC, size > 0);
    list->CallDone = nullptr;
    list->User = nullptr;
    list->Wdog = 0;
    list->pVirtDesc = area;
    list->pVirtDescEnd = area + size / 16 * 4;
    list->pDesc = area;
    list->PhysDesc = 0;
    list->numHostSrcVec = 0;
    list->numHostDstVec = 0;
}

// Gives the bytes that the samples occupy after rounding up to whole 32-byte units: 10 samples of
// format 1 need 7 words, which become 8 words or 32 bytes.
uint32_t hals0dma_Len(const halCtx_t& hal, uint32_t numSamp, unsigned srcFmt, unsigned space) {
    HAL_CHECK(hal, SRC, numSamp > 0);
    if (srcFmt > 3)
        halFatal(hal, SRC, __LINE__, "Invalid srcFmt");
    const uint32_t unitWords = (4u << UNIT_CODE) / 4;
    (void)space;  // the unit is 32 bytes in every space
    return (wordsOf(numSamp, srcFmt) + unitWords - 1) / unitWords * unitWords * 4;
}

// Narrows the caller's vector in place to the words that hold the wanted samples and returns the
// samples still to skip inside the first group. That remainder is at most 7 and fits the low three
// flag bits of hals0dma_Add. For format 1, skipping 11 and taking 6 moves 20 bytes ahead, returns
// 3 and keeps the 6 words that 9 samples occupy.
uint32_t hals0dma_Skip(const halCtx_t& hal, wrapIov_t** vector, unsigned format, int32_t numSkip, int32_t numtrans) {
    HAL_CHECK(hal, SRC, numSkip >= 0 && numtrans > 0);
    const uint32_t phase = static_cast<uint32_t>(numSkip) % groupSamples(format);
    uint32_t skipBytes = static_cast<uint32_t>(numSkip) / groupSamples(format) * groupWords(format) * 4;
    wrapIov_t* iov = *vector;
    while (skipBytes > 0) {
        HAL_CHECK(hal, SRC, iov->Len > 0);
        if (skipBytes < iov->Len) {
            iov->Addr += skipBytes;
            iov->Len -= skipBytes;
            break;
        }
        skipBytes -= iov->Len;
        ++iov;
    }
    *vector = iov;
    // Keep exactly the words the samples occupy.
    uint32_t keep = wordsOf(phase + static_cast<uint32_t>(numtrans), format) * 4;
    for (;; ++iov) {
        // Reaching the terminator here means that the vector is shorter than the samples asked
        // for.
        HAL_CHECK(hal, SRC, iov->Len > 0);
        if (keep <= iov->Len) {
            iov->Len = keep;
            // Cuts off whatever follows, so the entry behind the last one used is overwritten and
            // must belong to the caller's array.
            iov[1] = {0, 0};
            break;
        }
        keep -= iov->Len;
    }
    return phase;
}

void hals0dma_Add(halCtx_t& hal, hals0dmaList_t* pDescList, const wrapIov_t* srcVec, const wrapIov_t* dstVec, unsigned srcSpace,
                  unsigned dstSpace, unsigned srcFmt, unsigned dstFmt, uint32_t flags) {
    // Only used under the engine lock (L0 context), like the lists themselves.
    static wrapIov_t srcPhys[HALS0DMA_MAXVEC + 1];
    static wrapIov_t dstPhys[HALS0DMA_MAXVEC + 1];
    const wrapIov_t* src = srcVec;
    const wrapIov_t* dst = dstVec;
    if (srcSpace == dma_SPACE_HOST)
        src = keepHost(hal, srcVec, pDescList->HostSrcVec, pDescList->numHostSrcVec, srcPhys, 1);
    if (dstSpace == dma_SPACE_HOST)
        dst = keepHost(hal, dstVec, pDescList->HostDstVec, pDescList->numHostDstVec, dstPhys, 2);
    // Together these two checks allow a plain copy in formats other than 10-bit, or unpacking to
    // 16 bits; 10-bit data can only be unpacked.
    HAL_CHECK(hal, SRC, dstFmt != dma_FMT_10);
    HAL_CHECK(hal, SRC, dstFmt == srcFmt || dstFmt == dma_FMT_16);

    const uint32_t ctrl = descControl(hal, srcSpace, dstSpace, srcFmt, dstFmt, flags);

    // The low three flag bits are the number of source samples to skip; the other flags have gone
    // into the control word.
    DmaWalk w{src, dst, src->Addr, src->Len, dst->Addr, dst->Len, 0, flags & 7, true};
    HAL_CHECK(hal, SRC, w.srcLen > 0 && w.dstLen > 0);
    const bool unpack = srcFmt != dstFmt;
    // An unpacked sample fills one 32-bit destination word, so below n counts both samples and
    // destination words.
    const uint32_t bits = 2 * widthOf(srcFmt);  // bits per source sample when unpacking

    // Each pass writes one descriptor, as large as the current segments, the 16-bit counts and the
    // destination alignment allow.
    while (w.dstLen > 0) {
        HAL_CHECK(hal, SRC, pDescList->pDesc != pDescList->pVirtDescEnd);
        if ((w.srcPtr & 3) || (w.srcLen & 3))
            halFatal(hal, SRC, __LINE__, "! (srcPtr & 3) && ! (srcLen & 3) && srcLen >= 0");
        HAL_CHECK(hal, SRC, ! (w.dstLen & 3) && w.dstLen > 0);
        const uint32_t startOff = (w.srcPtr & 31) / 4;
        // The words before the start offset lie in the first unit and use up part of the count, so
        // they come off the limit.
        const uint32_t maxSrcWords = MAX_UNITS * 8 - startOff;
        uint32_t n;      // destination words of this descriptor
        uint32_t reads;  // source words the engine reads for them
        if (!unpack) {
            n = std::min({w.srcLen / 4, w.dstLen / 4, maxSrcWords, MAX_UNITS * 8});
            reads = n;
        } else {
            const uint64_t avail = uint64_t(std::min(w.srcLen / 4, maxSrcWords)) * 32 + w.carry;
            const uint64_t samples = avail / bits;
            n = static_cast<uint32_t>(std::min<uint64_t>({samples > w.skip ? samples - w.skip : 0, w.dstLen / 4, MAX_UNITS * 8}));
            const uint64_t need = uint64_t(n + w.skip) * bits;
            // Only what the carry lacks is read, in whole words. Three 20-bit samples need 60
            // bits; with 12 carried over, 48 remain, so 2 words are read and 16 bits are left for
            // the next descriptor.
            reads = need > w.carry ? static_cast<uint32_t>((need - w.carry + 31) / 32) : 0;
        }
        if (n == 0) {
            // Less source left in this segment than the next sample needs (or the source ended).
            if (!unpack || w.srcLen == 0 || w.src[1].Len == 0)
                halFatal(hal, SRC, __LINE__, "srcLen > 0 && dstLen > 0");
            addCarryDescriptor(hal, pDescList, w, ctrl, srcSpace, bits);
            continue;
        }
        auto readsFor = [&](uint32_t words) -> uint32_t {
            if (!unpack)
                return words;
            const uint64_t need = uint64_t(words + w.skip) * bits;
            return need > w.carry ? static_cast<uint32_t>((need - w.carry + 31) / 32) : 0;
        };
        // Whole 32-byte units where the destination allows; a misaligned start or a short
        // tail goes in the largest smaller unit that fits both address and length.
        const uint32_t mis = w.dstPtr & 31;
        // A misaligned start runs only to the next 32-byte boundary: an address ending in 0x14
        // takes at most 3 words, after which full units are possible.
        if (mis && n > (32 - mis) / 4)
            n = (32 - mis) / 4;
        else if (!mis && n > 8 && n % 8)
            n -= n % 8;  // the tail follows in the next descriptor
        // The trimming above may have lowered n, so the reads are worked out for the final value;
        // otherwise the source would advance too far.
        reads = readsFor(n);
        const uint32_t dstBytes = n * 4;
        unsigned dstCode = UNIT_CODE;
        // For 12 bytes at an address ending in 0x14, the units of 32, 16 and 8 bytes all fail and
        // code 0 remains, giving three 4-byte units.
        while (dstCode > 0 && ((w.dstPtr | dstBytes) & ((4u << dstCode) - 1)))
            --dstCode;
        // The search stops at code 0 without testing it, so this is where a destination address
        // that is not a multiple of 4 is caught.
        if (dstSpace < 2)
            HAL_CHECK(hal, SRC, ! (w.dstPtr & ((4u << dstCode) - 1)));
        // Counts the units touched, not the words used: 7 words from offset 3 span two units. When
        // the carry alone covers the samples, nothing is read and the count is 0.
        const uint32_t srcUnits = reads ? (startOff + reads + 7) / 8 : 0;
        const uint32_t d0 = w.srcPtr & ~31u;  // rounded down to the unit; the offset says where data start
        uint32_t c = (ctrl & ~(3u << 7)) | dstCode << 7 | (reads ? startOff : 0) << 24;
        if (w.first)
            c |= DESC_FIRST | w.skip << 18;
        uint32_t* d = pDescList->pDesc;
        d[0] = d0;
        d[1] = w.dstPtr;
        d[2] = srcUnits << 16 | dstBytes >> (2 + dstCode);
        d[3] = c;
        pDescList->pDesc += 4;
        ++hal.dma.stats.Descriptors;
        hal.dma.stats.SrcUnits[srcSpace] += (reads * 4 + 31) / 32;
        hal.dma.stats.DstUnits[dstSpace] += (dstBytes + 31) / 32;

        // The engine holds on to bits it has read but not used, even across source segments, and
        // this count must stay in step with it.
        if (unpack)
            w.carry = static_cast<uint32_t>(uint64_t(reads) * 32 + w.carry - uint64_t(n + w.skip) * bits);  // skip is used up
        w.skip = 0;
        w.first = false;
        w.srcPtr += reads * 4;
        w.srcLen -= reads * 4;
        w.dstPtr += dstBytes;
        w.dstLen -= dstBytes;
        // At the last segment the walk stays put with length 0, which the final check relies on.
        if (w.srcLen == 0 && w.src[1].Len != 0)
            w.nextSrc();
        if (w.dstLen == 0 && w.dst[1].Len != 0) {
            w.nextDst();
            HAL_CHECK(hal, SRC, w.srcLen > 0 && w.dstLen > 0);
        }
    }
    // Both sides must end together; source left over means that the two vectors do not describe
    // the same amount of data.
    HAL_CHECK(hal, SRC, w.srcLen == 0);
}

// Closes the chain and sets the channel going. The list must hold at least one descriptor, because
// the last one is found by stepping back from pDesc, and it must not be changed until it is
// released.
void hals0dma_Start(halCtx_t& hal, int channel, hals0dmaList_t* list, void (*callback)(void*), void* user) {
    list->CallDone = callback;
    list->User = user;
    list->Chan = static_cast<uint8_t>(channel);
    // Counted down by hals0dma_Watchdog, which reports the channel on its eighth call if the list
    // is still active.
    list->Wdog = 8;
    uint32_t* last = list->pDesc - 4;
    // Without a callback no interrupt is requested, and the list has to be finished through
    // hals0dma_Wait.
    last[3] |= DESC_LAST | (callback ? DESC_IRQ : 0);
    const uint32_t bytes = static_cast<uint32_t>((list->pDesc - list->pVirtDesc) * 4);
    wrapIov_t area[2] = {{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list->pVirtDesc)), bytes}, {0, 0}};
    wrapIov_t seg[3];
    hals0dma_Map(hal, area, seg, 2, 0);
    list->PhysDesc = seg[0].Addr;
    // Must precede the register write: the interrupt can follow at once, and hals0dma_Isr treats a
    // channel without a list as fatal.
    hal.dma.active[channel] = list;
    halRegWrite(hal, chanReg(channel, 0), list->PhysDesc);
}

// Stays true after the hardware has finished, until the interrupt handler or hals0dma_Wait has
// released the list.
bool hals0dma_Busy(const halCtx_t& hal, int channel) { return hal.dma.active[channel & 3] != nullptr; }

void hals0dma_Isr(halCtx_t& hal) {
    const uint32_t CSR0 = halRegRead(hal, DMA_CSR0);
    HAL_CHECK(hal, SRC, CSR0 & (dma_CSR0_IRQS));
    halRegWrite(hal, DMA_CSR0, CSR0);
    static const char* const noList[4] = {"pActDescList[0] != 0", "pActDescList[1] != 0", "pActDescList[2] != 0",
                                          "pActDescList[3] != 0"};
    for (int c = 0; c < 4; ++c) {
        if (!(CSR0 & (dma_CSR0_IRQ0 << c)))
            continue;
        if (!hal.dma.active[c])
            halFatal(hal, SRC, __LINE__, noList[c]);
        // Taken before the release, which clears the active entry.
        hals0dmaList_t* pDescList = hal.dma.active[c];
        const uint32_t CSR1 = halRegRead(hal, chanReg(c, DMA_CSR1));
        // The list must be empty and the channel free before the callback, since hals1buf_Complete
        // tests, refills and restarts this same list from there.
        release(hal, c);
        HAL_CHECK(hal, SRC, ! (CSR1 & (dma_CSR1_SrcErr | dma_CSR1_DstErr)));
        HAL_CHECK(hal, SRC, pDescList->CallDone);
        pDescList->CallDone(pDescList->User);
    }
}

// Polls until the channels in the mask, one bit each, are idle, and releases their lists without
// running the callbacks.
void hals0dma_Wait(halCtx_t& hal, uint32_t mask) {
    int TMO = 10000;
    while (mask) {
        for (int c = 0; c < 4; ++c) {
            if (!(mask & (1u << c)))
                continue;
            // The budget of polls is shared by the channels in the mask, not granted to each.
            HAL_CHECK(hal, SRC, --TMO != 0);
            const uint32_t CSR1 = halRegRead(hal, chanReg(c, DMA_CSR1));
            HAL_CHECK(hal, SRC, ! (CSR1 & (dma_CSR1_SrcErr | dma_CSR1_DstErr)));
            if (!(CSR1 & dma_CSR1_Busy)) {
                // The list may already have been released, or the channel may not have been
                // started.
                if (hal.dma.active[c])
                    release(hal, c);
                mask &= ~(1u << c);
            }
        }
    }
}

void hals0dma_Watchdog(halCtx_t& hal) {
    for (int c = 3; c >= 0; --c) {
        hals0dmaList_t* list = hal.dma.active[c];
        if (list && --list->Wdog == 0)
            (hal.dma.engineDump ? hal.dma.engineDump : defaultEngineDump)(hal, "DMA WDOG");
    }
}

void hals0dma_Show(const halCtx_t& hal) {
    halLog(hal, "HAL", 0, "DMA CSR0=%08X", halRegRead(hal, DMA_CSR0));
    for (int c = 3; c >= 0; --c) {
        const uint32_t CSR1 = halRegRead(hal, chanReg(c, DMA_CSR1));
        // An error takes precedence over busy, and channels with neither are left out of the log.
        const char* what = (CSR1 & (dma_CSR1_SrcErr | dma_CSR1_DstErr)) ? "Err " : (CSR1 & dma_CSR1_Busy) ? "Busy" : nullptr;
        if (!what)
            continue;
        halLog(hal, "HAL", 0, "Chan%d %s CSR1=%08X Desc=%08X [%08X/%08X/%08X/%08X]", c, what, CSR1,
               halRegRead(hal, chanReg(c, 0)), halRegRead(hal, chanReg(c, DMA_COPY)), halRegRead(hal, chanReg(c, DMA_COPY + 4)),
               halRegRead(hal, chanReg(c, DMA_COPY + 8)), halRegRead(hal, chanReg(c, DMA_COPY + 12)));
    }
}

// --- DMA mapping (its checks report as the wrapper's, where it was) ----------------------

wrapIov_t* hals0dma_Map(halCtx_t& hal, const wrapIov_t* buffers, wrapIov_t* segments, int maxPhysVec, uint32_t op) {
    std::vector<uint8_t> req(8);
    // Serves first as the number of entries still allowed, later as the call's result and then as
    // the segment count.
    int rc = static_cast<int>(platform::ZurnDevice::kMaxDmaEntries);
    uint32_t count = 0;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            req.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    for (const wrapIov_t* b = buffers; b->Len != 0; ++b, ++count) {
        HAL_CHECK(hal, "wrap", --rc >= 0);
        // The address is an unsigned 32-bit value: widened without sign extension.
        put32(b->Addr);
        put32(0);
        put32(b->Len);
        put32(0);
    }
    // The header is filled in last, because the count is known only after the walk over the
    // buffers.
    for (int k = 0; k < 4; ++k) {
        req[k] = static_cast<uint8_t>((op & 0xFF) >> (8 * k));
        req[4 + k] = static_cast<uint8_t>(count >> (8 * k));
    }
    std::vector<uint8_t> reply(ZURN_DMA_REPLY);
    rc = zurnDmaTranslate(hal, req.data(), static_cast<uint32_t>(req.size()), reply.data());
    HAL_CHECK(hal, "wrap", rc == 0);
    auto get32 = [&](size_t at) {
        return uint32_t(reply[at]) | uint32_t(reply[at + 1]) << 8 | uint32_t(reply[at + 2]) << 16 |
               uint32_t(reply[at + 3]) << 24;
    };
    rc = static_cast<int>(get32(4));
    // Strictly less, so that the terminator still fits in the caller's array.
    HAL_CHECK(hal, "wrap", rc < maxPhysVec);
    for (int k = 0; k < rc; ++k) {
        // The reply's entries are 16 bytes apart, with the length 8 bytes in; the low 32 bits of
        // both are taken.
        segments[k].Addr = get32(8 + 16 * size_t(k));
        segments[k].Len = get32(8 + 16 * size_t(k) + 8);
    }
    segments[rc] = {0, 0};
    return segments;
}

// Does nothing, so the calls in release have no effect on the kept host buffers.
void hals0dma_Sync(const wrapIov_t*, int) {}
