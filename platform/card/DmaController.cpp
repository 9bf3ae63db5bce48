/*
 * Models a DMA engine whose data moves in one go at a list's due tick, not gradually. A pointer
 * write times the whole list and sets that tick; runUntil() later picks the due channels one by
 * one, and execute() fetches the descriptors afresh and runs them. A descriptor that suits whole
 * runs of words takes the bulk path, and the others take the word path, which has to agree with it
 * on words and errors. One Transfer lasts for one execution of a list and carries leftover bits
 * and pending skips between descriptors.
 */
#include "platform/card/DmaController.h"

#include <algorithm>
#include <cstdint>

#include "platform/card/CardRegisters.h"

namespace platform {

namespace {
constexpr uint32_t kBuilt = 1u << 28;
constexpr uint32_t kIrqAtEnd = 1u << 29;
constexpr uint32_t kFirst = 1u << 30;
constexpr uint32_t kLast = 1u << 31;
constexpr uint32_t kMaxDescriptors = 1u << 16;  // a list longer than this is runaway
constexpr uint64_t kStartTicks = 16;
constexpr uint64_t kDescriptorTicks = 8;
constexpr uint64_t kBytesPerTick = 4;  // about 160 MB/s at 40 MHz
}  // namespace

// Mode 3 applies both steps and so reverses the four bytes: 0x11223344 becomes 0x22114433 in mode
// 1, 0x33441122 in mode 2 and 0x44332211 in mode 3. Applying the same mode twice restores the
// word.
uint32_t DmaController::swapWord(uint32_t v, unsigned mode) {
    if (mode & 1)
        v = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    if (mode & 2)
        v = (v << 16) | (v >> 16);
    return v;
}

void DmaController::reset() {
    for (auto& ch : channels_) {
        // The stall is a fault set from outside the controller, so it outlives a reset; so do the
        // running totals, which are not touched here.
        bool stalled = ch.stalled;
        ch = Channel{};
        ch.stalled = stalled;
    }
    csr0_ = 0;
}

uint32_t DmaController::read(uint32_t offset) const {
    if (offset == cardreg::kDmaCsr0 - cardreg::kDmaChannel0)
        return csr0_;
    uint32_t c = offset / cardreg::kDmaChannelStride;
    uint32_t r = offset % cardreg::kDmaChannelStride;
    if (c >= kChannels)
        return 0;
    const Channel& ch = channels_[c];
    if (r == 0)
        return ch.pointer;
    if (r == cardreg::kDmaCsr1)
        return ch.csr1 | (ch.running ? 0x01u : 0u);
    if (r >= cardreg::kDmaCopy && r < cardreg::kDmaCopy + 16)
        return ch.copy[(r - cardreg::kDmaCopy) / 4];
    return 0;
}

void DmaController::write(uint32_t offset, uint32_t value, uint64_t now) {
    // With CSR0 at 0x301, writing 0x102 clears interrupt bit 0x100, keeps 0x200 and replaces the
    // low byte, giving 0x202.
    if (offset == cardreg::kDmaCsr0 - cardreg::kDmaChannel0) {
        // Low byte is configuration; interrupt bits are cleared by writing them back.
        csr0_ = (csr0_ & 0xF00u & ~(value & 0xF00u)) | (value & 0xFFu);
        return;
    }
    uint32_t c = offset / cardreg::kDmaChannelStride;
    uint32_t r = offset % cardreg::kDmaChannelStride;
    if (c >= kChannels)
        return;
    Channel& ch = channels_[c];
    if (r == cardreg::kDmaCsr1) {
        ch.csr1 &= ~(value & (cardreg::kDmaCsr1SrcErr | cardreg::kDmaCsr1DstErr));
        return;
    }
    if (r != 0)
        return;
    // Writing a pointer to a busy channel drops its current list unfinished and starts the new
    // one; none of the old list's data has moved, since that happens only in execute().
    ch.pointer = value;
    ch.running = false;
    if (value == 0)
        return;  // a zero pointer stops the channel
    ch.csr1 = 0;
    uint32_t d[4];
    // A failed fetch still starts the channel and leaves the old copy in place. The error is
    // reported when the list falls due and execute() meets the same unreadable address.
    if (fetch(value, d))
        std::copy(d, d + 4, ch.copy);
    ch.running = true;
    ch.due = now + duration(ch);
    // The engine takes its inputs (channel 1) as the programs and configurations of channel 0
    // ask for them, and gives out (channel 2) only once fed: each ends after those before it.
    if (c == 1 || c == 2)
        for (int k = 0; k < int(c); ++k)
            if (channels_[k].running)
                ch.due = std::max(ch.due, channels_[k].due + 1);
}

// Descriptors always come from space 0, in the swap mode CSR0 holds at this moment. On failure d
// may be partly filled, so callers must not use it.
bool DmaController::fetch(uint32_t address, uint32_t d[4]) {
    for (int k = 0; k < 4; ++k) {
        uint32_t raw;
        if (!bus_.readWord(0, address + 4 * k, &raw))
            return false;
        d[k] = swapWord(raw, csr0_ & 3);
    }
    return true;
}

// Walks the list as it stands at the start and moves no data; later edits to the descriptors
// change what runs but not when. The cost uses the mean of source and destination bytes: 256 units
// of 4 bytes on each side give 8 + 2048 / 8 = 264 ticks, or 280 with the start cost.
uint64_t DmaController::duration(Channel& ch) {
    uint64_t ticks = kStartTicks;
    uint32_t at = ch.pointer;
    for (uint32_t n = 0; n < kMaxDescriptors; ++n, at += 16) {
        uint32_t d[4];
        if (!fetch(at, d) || !(d[3] & kBuilt))
            break;
        uint64_t srcBytes = uint64_t(d[2] >> 16) << (2 + ((d[3] >> 16) & 3));
        uint64_t dstBytes = uint64_t(d[2] & 0xFFFF) << (2 + ((d[3] >> 7) & 3));
        ticks += kDescriptorTicks + (srcBytes + dstBytes) / (2 * kBytesPerTick);
        if (d[3] & kLast)
            break;
    }
    return ticks;
}

uint64_t DmaController::nextCompletion() const {
    uint64_t next = UINT64_MAX;
    for (int c = 0; c < kChannels; ++c)
        if (channels_[c].running && !channels_[c].stalled && !heldBack(c))
            next = std::min(next, channels_[c].due);
    return next;
}

// Looks at the present state, not the state when the channel started. Once the stall is released,
// a waiting channel whose due tick has passed completes on the next runUntil().
bool DmaController::heldBack(int c) const {
    // The engine's input and output wait for the channels before them; a stalled one holds them.
    if (c != 1 && c != 2)
        return false;
    for (int k = 0; k < c; ++k)
        if (channels_[k].running && channels_[k].stalled)
            return true;
    return false;
}

void DmaController::runUntil(uint64_t now) {
    // Channels complete in the order of their due ticks.
    for (;;) {
        int best = -1;
        // The scan starts over after each completion, because finishing one channel can free
        // another. On equal due ticks the lower channel number wins, as the comparison is strict.
        for (int c = 0; c < kChannels; ++c)
            if (channels_[c].running && !channels_[c].stalled && !heldBack(c) && channels_[c].due <= now &&
                (best < 0 || channels_[c].due < channels_[best].due))
                best = c;
        if (best < 0)
            return;
        execute(best);
    }
}

void DmaController::execute(int c) {
    Channel& ch = channels_[c];
    Transfer t;
    uint32_t at = ch.pointer;
    // Cleared before the list runs, so every way out leaves the channel idle and the loop in
    // runUntil() ends.
    ch.running = false;
    for (uint32_t n = 0; n < kMaxDescriptors; ++n, at += 16) {
        uint32_t d[4];
        if (!fetch(at, d)) {
            ch.csr1 |= cardreg::kDmaCsr1SrcErr;
            break;
        }
        std::copy(d, d + 4, ch.copy);
        // Moved only after a successful fetch, so after an error the pointer and copy still show
        // the last descriptor that could be read.
        ch.pointer = at;
        if (!(d[3] & kBuilt))
            return;  // stopped on an unbuilt descriptor: idle, no interrupt
        uint32_t err = runDescriptor(d, t);
        ++descriptorsRun_;
        if (err) {
            ch.csr1 |= err;
            break;
        }
        if (d[3] & kLast) {
            if (d[3] & kIrqAtEnd)
                csr0_ |= cardreg::kDmaCsr0Irq0 << c;
            return;
        }
        // A list that reaches the limit without a last descriptor ends as a source error instead
        // of looping forever.
        if (n + 1 == kMaxDescriptors)
            ch.csr1 |= cardreg::kDmaCsr1SrcErr;
    }
    // An error always interrupts, so the fault is seen at once.
    csr0_ |= cardreg::kDmaCsr0Irq0 << c;
}

uint32_t DmaController::runDescriptor(const uint32_t d[4], Transfer& t) {
    const uint32_t ctrl = d[3];
    const unsigned dstFmt = ctrl & 3, dstSpace = (ctrl >> 2) & 3, dstSwap = (ctrl >> 5) & 3, dstCode = (ctrl >> 7) & 3;
    const unsigned srcFmt = (ctrl >> 9) & 3, srcSpace = (ctrl >> 11) & 3, srcSwap = (ctrl >> 14) & 3,
                   srcCode = (ctrl >> 16) & 3;
    const unsigned phase = (ctrl >> 18) & 7, tailPad = (ctrl >> 21) & 7, startOffset = (ctrl >> 24) & 7;

    // Counts are turned into words and kept signed, so that an offset larger than the block shows
    // up as negative. For example 8 units of code 1 are 16 words; a start offset of 2 leaves 14,
    // read from 8 bytes further on.
    const int64_t srcWords = int64_t(d[2] >> 16) * (1 << srcCode) - startOffset;
    const int64_t dstWords = int64_t(d[2] & 0xFFFF) * (1 << dstCode) - tailPad;
    const uint32_t src = d[0] + 4 * startOffset;
    const uint32_t dst = d[1];
    if (srcWords < 0 || (d[0] & 3))
        return cardreg::kDmaCsr1SrcErr;
    if (dstWords < 0 || dstFmt == 1 || (dst & 3))
        return cardreg::kDmaCsr1DstErr;

    // The ports must learn of the transfer before its first word moves. Descriptors without this
    // bit keep the reader, writer and skip count, which lets a sample straddle two source blocks.
    if (ctrl & kFirst) {
        if (srcSpace >= 2)
            bus_.beginTransfer(srcSpace, src, false);
        if (dstSpace >= 2)
            bus_.beginTransfer(dstSpace, dst, true);
        t.reader.reset(srcFmt);
        t.writer.reset(dstFmt);
        t.skip = phase;
    }
    bytesMoved_ += uint64_t(srcWords) * 4;

    uint32_t bulkErr = 0;
    // A refusal by runBulk() comes before it reads a word or changes t, so the word path can start
    // from the same state.
    if (!wordByWord_ && runBulk(d, t, srcWords, dstWords, &bulkErr))
        return bulkErr;

    auto readSrc = [&](int64_t k, uint32_t* v) {
        uint32_t raw;
        if (!bus_.readWord(srcSpace, src + 4 * static_cast<uint32_t>(k), &raw))
            return false;
        *v = swapWord(raw, srcSwap);
        return true;
    };
    auto writeDst = [&](int64_t k, uint32_t v) {
        return bus_.writeWord(dstSpace, dst + 4 * static_cast<uint32_t>(k), swapWord(v, dstSwap));
    };

    if (srcFmt == dstFmt) {  // a plain copy
        if (srcWords < dstWords)
            return cardreg::kDmaCsr1SrcErr;
        for (int64_t k = 0; k < dstWords; ++k) {
            uint32_t v;
            if (!readSrc(k, &v))
                return cardreg::kDmaCsr1SrcErr;
            if (!writeDst(k, v))
                return cardreg::kDmaCsr1DstErr;
        }
        return 0;
    }

    if (dstWords == 0) {
        // A source piece shorter than the next sample: take it in and wait for the rest.
        for (int64_t k = 0; k < srcWords; ++k) {
            uint32_t v;
            if (!readSrc(k, &v))
                return cardreg::kDmaCsr1SrcErr;
            t.reader.pushWord(v);
            while (t.skip > 0 && t.reader.canPop()) {
                t.reader.pop();
                --t.skip;
            }
            if (t.reader.bufferedBits() > 64)
                return cardreg::kDmaCsr1SrcErr;
        }
        return 0;
    }

    int64_t used = 0;  // source words taken by this descriptor
    // Each pass does one thing: write a finished word, or take one sample. The loop stops once the
    // last destination word is out, so bits left in the reader serve the next descriptor.
    for (int64_t k = 0; k < dstWords;) {
        if (t.writer.hasWord()) {
            if (!writeDst(k++, t.writer.takeWord()))
                return cardreg::kDmaCsr1DstErr;
            continue;
        }
        while (!t.reader.canPop() && used < srcWords) {
            uint32_t v;
            if (!readSrc(used++, &v))
                return cardreg::kDmaCsr1SrcErr;
            t.reader.pushWord(v);
        }
        if (!t.reader.canPop()) {
            // The source ran out: only a part-filled last destination word may remain.
            if (t.writer.hasPartial() && k == dstWords - 1) {
                if (!writeDst(k++, t.writer.flush()))
                    return cardreg::kDmaCsr1DstErr;
                continue;
            }
            return cardreg::kDmaCsr1SrcErr;
        }
        IqSample s = t.reader.pop();
        if (t.skip > 0) {
            --t.skip;
            continue;
        }
        t.writer.put(s);
    }
    return 0;
}

bool DmaController::runBulk(const uint32_t d[4], Transfer& t, int64_t srcWords, int64_t dstWords, uint32_t* err) {
    const uint32_t ctrl = d[3];
    const unsigned dstFmt = ctrl & 3, dstSpace = (ctrl >> 2) & 3, dstSwap = (ctrl >> 5) & 3;
    const unsigned srcFmt = (ctrl >> 9) & 3, srcSpace = (ctrl >> 11) & 3, srcSwap = (ctrl >> 14) & 3;
    const uint32_t src = d[0] + 4 * ((ctrl >> 24) & 7);
    const uint32_t dst = d[1];
    // A run that reads what it writes must see its own writes.
    if (dstWords == 0)
        return false;
    // Both ends are compared in 64 bits so that a range near the top of the address space does not
    // wrap. Reading 16 words at 0x1000 while writing 4 at 0x1010 overlaps and goes to the word
    // path.
    if (srcSpace == dstSpace && uint64_t(src) < uint64_t(dst) + 4 * uint64_t(dstWords) &&
        uint64_t(dst) < uint64_t(src) + 4 * uint64_t(srcWords))
        return false;

    constexpr uint32_t kRun = 1024;
    uint32_t in[kRun], out[kRun];
    auto swapAll = [](uint32_t* w, uint32_t n, unsigned mode) {
        if (mode)
            for (uint32_t k = 0; k < n; ++k)
                w[k] = swapWord(w[k], mode);
    };

    if (srcFmt == dstFmt) {  // a plain copy
        if (srcWords < dstWords) {
            *err = cardreg::kDmaCsr1SrcErr;
            return true;
        }
        for (int64_t k = 0; k < dstWords;) {
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kRun, dstWords - k));
            const uint32_t got = bus_.readWords(srcSpace, src + 4 * static_cast<uint32_t>(k), n, in);
            swapAll(in, got, srcSwap);
            swapAll(in, got, dstSwap);
            // The words read before a gap are still written, and a write error among them is
            // reported ahead of the short read, because word by word it would have come first.
            if (bus_.writeWords(dstSpace, dst + 4 * static_cast<uint32_t>(k), got, in) != got) {
                *err = cardreg::kDmaCsr1DstErr;
                return true;
            }
            if (got != n) {
                *err = cardreg::kDmaCsr1SrcErr;
                return true;
            }
            k += n;
        }
        *err = 0;
        return true;
    }

    // Unpacking to 16-bit, when the source holds every sample asked for: the words the reader
    // takes are then known up front, and a short read or write is an error either way.
    if (dstFmt != 3 || t.writer.bufferedBits() != 0 || t.reader.bufferedBits() > 64)
        return false;
    const unsigned step = 2 * SampleCodec::componentBits(srcFmt);
    // Here one destination word holds one sample. With a 24-bit step, 2 samples to skip and 10
    // words to fill, 288 bits are wanted; 20 already buffered leave 268, which rounds up to 9
    // source words.
    const uint64_t wantBits = (uint64_t(t.skip) + uint64_t(dstWords)) * step;
    const uint64_t have = t.reader.bufferedBits();
    const uint64_t needWords = wantBits > have ? (wantBits - have + 31) / 32 : 0;
    if (needWords > uint64_t(srcWords))
        return false;  // runs out part way: the word path says where
    const uint32_t total = static_cast<uint32_t>(dstWords);
    uint32_t used = 0, given = 0;
    for (;;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kRun, needWords - used));
        const uint32_t got = n ? bus_.readWords(srcSpace, src + 4 * used, n, in) : 0;
        swapAll(in, got, srcSwap);
        // Every sample the words read so far hold goes out, as the word path would before it
        // found the next word missing.
        for (uint32_t at = 0;;) {
            uint32_t taken = 0;
            const uint32_t limit = std::min(kRun, total - given);
            const uint32_t m = t.reader.popRun16(in + at, got - at, &taken, out, limit, &t.skip);
            at += taken;
            swapAll(out, m, dstSwap);
            if (bus_.writeWords(dstSpace, dst + 4 * given, m, out) != m) {
                *err = cardreg::kDmaCsr1DstErr;
                return true;
            }
            given += m;
            if (given == total || (at == got && m < limit))
                break;
        }
        used += got;
        if (given == total) {
            *err = 0;
            return true;
        }
        // With n at zero there is nothing more to read, so stopping here also prevents an endless
        // loop.
        if (got != n || n == 0) {
            *err = cardreg::kDmaCsr1SrcErr;
            return true;
        }
    }
}

}  // namespace platform
