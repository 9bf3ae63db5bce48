#include "platform/card/SimulatedCard.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/card/CardRegisters.h"
#include "platform/card/DetectorRecords.h"
#include "platform/card/DwellSamples.h"
#include "platform/card/SnapshotTrigger.h"

namespace platform {

using namespace cardreg;

namespace {
constexpr uint64_t kWrap = 0x100000000ull;

uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }

bool inRange(uint32_t off, uint32_t base, uint32_t bytes) { return off >= base && off < base + bytes; }
}  // namespace

SimulatedCard::SimulatedCard(const CardOptions& options)
    : options_(options),
      clock_(options.virtualClock, options.ticksPerSecond, options.startTicks),
      chipMemory_(options.chipMemoryBytes()),
      dma_(*this),
      eeprom_(options.calibrated, options.pcbType),
      radio_(options.pcbType) {
    esd_ = options.presence == CardOptions::Presence::Esd;
    chipMemory_.setBadCells(options.badCells);
    powerOn();
}

SimulatedCard::~SimulatedCard() = default;

void SimulatedCard::powerOn() {
    std::memset(regs_, 0, sizeof regs_);
    regs_[kRadioStatus / 4] = 0x60000000u | (uint32_t(options_.pcbType & 0x1F) << 13);
    swapped_ = options_.registersSwappedAtPowerOn;
    lastSoftResetWrite_ = 0;
    cause_ = 0;
    armed_ = false;
    latched_ = false;
    // The compare register powers up at 0: it matches when the counter next passes 0.
    uint64_t t = clock_.now();
    compareDue_ = t + (kWrap - (t & 0xFFFFFFFFu));
    dwellDue_ = UINT64_MAX;
    heldDue_ = UINT64_MAX;
    sbDue_ = UINT64_MAX;
    clockSticky_ = 0;
    updateClockLock();
    engineFault_ = 0;
    windowLine_ = UINT32_MAX;
    dma_.reset();
    engine_.reset();
    for (auto& b : buffers_)
        b.reset();
}

void SimulatedCard::softReset() {
    // The chip core goes back to power-on state; memory contents and the counter survive.
    uint32_t reset = regs_[kSoftReset / 4];
    powerOn();
    regs_[kSoftReset / 4] = reset;
}

uint64_t SimulatedCard::now() {
    std::lock_guard lock(mutex_);
    return clock_.now();
}

void SimulatedCard::advance(uint64_t ticks) {
    std::lock_guard lock(mutex_);
    clock_.advance(ticks);
    sync();
    updateIrq();
}

void SimulatedCard::setVirtualTicksPerRead(uint32_t ticks) {
    std::lock_guard lock(mutex_);
    options_.virtualTicksPerRead = ticks;
}

uint64_t SimulatedCard::sync() {
    const uint64_t t = clock_.now();
    while (compareDue_ <= t) {
        cause_ |= kIfTimer;
        compareDue_ += kWrap;  // matches again a counter wrap later
    }
    if (sbDue_ <= t)
        fireTriggerLocked();
    if (dwellDue_ <= t) {
        renderDwellLocked();
        if ((regs_[kSbControl / 4] & (9 | kSbCtrlTriggered)) == 9) {
            const SceneDwell d = programmedLocked();
            captureSnapshotLocked(d, {0, d.ticks / d.decimation, true});
            regs_[kSbTimeStamp / 4] = static_cast<uint32_t>(dwellStart_);
            regs_[kSbStatus / 4] = (regs_[kSbStatus / 4] & ~0x0FFF0000u) | kSbStatusDone;
        }
        dwellDue_ = UINT64_MAX;
        // A dwell whose records do not fit the halves supplied ends once the host has taken
        // them: a busy host is waited for (its interrupt thread may not run for a while on a
        // loaded machine); one that supplies no half for long loses what is still held (overrun).
        heldDue_ = t + std::max<uint64_t>(dwellTicks_, options_.ticksPerSecond / kHeldWaitsPerSecond);
        endDwellWhenTakenLocked();
    }
    if (heldDue_ <= t) {
        for (BufferBlock& b : buffers_)
            if (b.holding())
                b.dropHeld();
        endDwellWhenTakenLocked();
    }
    dma_.runUntil(t);
    return t;
}

uint32_t SimulatedCard::causes() const {
    uint32_t c = cause_;
    if (buffers_[0].irqPending())
        c |= kIfBuffer0;
    if (buffers_[1].irqPending())
        c |= kIfBuffer1;
    if (buffers_[2].irqPending())
        c |= kIfBuffer2;
    if (dma_.irqPending())
        c |= kIfDma;
    if (engineFault_ & kEngineFaultBits)
        c |= kIfEngine;
    return c;
}

void SimulatedCard::updateIrq() {
    if (armed_ && (causes() & regs_[kIrqEnable / 4])) {
        armed_ = false;
        latched_ = true;
        ++delivered_;
        wake_.wakeAll();
    }
}

void SimulatedCard::updateClockLock() {
    // Holding the PLL on purpose drops the lock but is not a lock loss: only a fault leaves
    // the sticky bits behind (the radio's clock set-up checks the lock before clearing them).
    clockLocked_ = !pllFault_ && !(regs_[kClockPll / 4] & kClockPllReset);
}

uint64_t SimulatedCard::nextEvent() const {
    return std::min({compareDue_, dwellDue_, heldDue_, sbDue_, dma_.nextCompletion()});
}

void SimulatedCard::endDwellWhenTakenLocked() {
    if (heldDue_ == UINT64_MAX || std::any_of(std::begin(buffers_), std::end(buffers_), [](const BufferBlock& b) { return b.holding(); }))
        return;
    heldDue_ = UINT64_MAX;
    cause_ |= kIfDwellEnd;
}

void SimulatedCard::setEngineRunner(EngineModel::Runner runner) {
    std::lock_guard lock(mutex_);
    engine_.setRunner(std::move(runner));
}

std::vector<EngineJob> SimulatedCard::engineLastBatch() const {
    std::lock_guard lock(mutex_);
    return engine_.lastBatch();
}

uint32_t SimulatedCard::engineCodeWords() const {
    std::lock_guard lock(mutex_);
    return engine_.codeWords();
}

uint32_t SimulatedCard::engineBatches() const {
    std::lock_guard lock(mutex_);
    return engine_.batches();
}

uint32_t SimulatedCard::read32(uint32_t offset) {
    offset &= kSpaceBytes - 4;
    if (offset == kClockCounter && !clock_.isVirtual()) {
        // The driver stamps its time with this register many times a dwell: the real-time
        // counter needs neither the lock nor the events caught up (the waiter does that on time),
        // so a stamp never waits for a dwell being rendered.
        if (busDead())
            return 0xFFFFFFFFu;
        const uint32_t v = static_cast<uint32_t>(clock_.now());
        return swapped_ ? bswap(v) : v;
    }
    std::lock_guard lock(mutex_);
    return readOneLocked(offset);
}

void SimulatedCard::readRun(uint32_t offset, uint32_t* out, uint32_t count) {
    std::lock_guard lock(mutex_);
    offset &= kSpaceBytes - 4;
    if (!clock_.isVirtual() && !busDead() && inRange(offset, kMemWindow, kMemWindowWords * 4) &&
        offset - kMemWindow + uint64_t(count) * 4 <= kMemWindowWords * 4) {
        readWindowRunLocked(offset, out, count);
        return;
    }
    // On the real-time clock a run is one burst under one hold of the lock: the time is read
    // and events caught up once, at its first word that needs them.
    uint64_t runTime = UINT64_MAX;
    for (uint32_t k = 0; k < count; ++k)
        out[k] = readOneLocked((offset + 4 * k) & (kSpaceBytes - 4), clock_.isVirtual() ? nullptr : &runTime);
}

void SimulatedCard::readWindowRunLocked(uint32_t offset, uint32_t* out, uint32_t count) {
    // The same words as reading them one at a time, with the per-word work done once a run: the
    // line the window holds is served from it, the rest fetched after the events are caught up.
    const uint64_t first = uint64_t(regs_[kMemPage / 4]) * kMemWindowWords + (offset - kMemWindow) / 4;
    const uint64_t end = first + count;
    uint64_t w = first;
    uint32_t* o = out;
    for (; w < end && (w & ~7ull) == windowLine_; ++w)
        *o++ = windowCache_[w & 7];
    if (w < end) {
        sync();
        const uint64_t lineFrom = w & ~7ull, lineTo = (end + 7) & ~7ull;
        if (!deferred_.empty() && lineFrom * 4 < chipMemory_.size())
            deferred_.touch(static_cast<uint32_t>(lineFrom * 4), static_cast<uint32_t>(std::min<uint64_t>(lineTo * 4, chipMemory_.size()) - lineFrom * 4));
        auto word = [&](uint64_t v) { return (v + 1) * 4 <= chipMemory_.size() ? chipMemory_.read(static_cast<uint32_t>(v * 4)) : 0u; };
        // The words inside chip memory in one copy; past its end they read as zero.
        const uint64_t inside = std::max(w, std::min<uint64_t>(end, chipMemory_.size() / 4));
        if (inside > w)
            std::memcpy(o, chipMemory_.bytes() + w * 4, (inside - w) * 4);
        o += inside - w;
        for (w = inside; w < end; ++w)
            *o++ = 0;
        windowLine_ = static_cast<uint32_t>((end - 1) & ~7ull);
        for (uint32_t k = 0; k < 8; ++k)
            windowCache_[k] = word(uint64_t(windowLine_) + k);
        updateIrq();
    }
    if (swapped_)
        for (uint32_t k = 0; k < count; ++k)
            out[k] = bswap(out[k]);
}

uint32_t SimulatedCard::readOneLocked(uint32_t offset, uint64_t* runTime) {
    if (busDead())
        return 0xFFFFFFFFu;
    if (clock_.isVirtual()) {
        clock_.advance(options_.virtualTicksPerRead);
    } else if (inRange(offset, kMemWindow, kMemWindowWords * 4)) {
        // Chip memory is read a word at a time through the window; a word of the line it holds
        // does not depend on time, so it needs no clock read nor events caught up.
        const uint64_t w = uint64_t(regs_[kMemPage / 4]) * kMemWindowWords + (offset - kMemWindow) / 4;
        if ((w & ~7ull) == windowLine_) {
            const uint32_t v = windowCache_[w & 7];
            return swapped_ ? bswap(v) : v;
        }
    }
    uint64_t t;
    if (runTime && *runTime != UINT64_MAX) {
        t = *runTime;
    } else {
        t = sync();
        if (runTime)
            *runTime = t;
    }
    uint32_t v = readLocked(offset, t);
    updateIrq();
    return swapped_ ? bswap(v) : v;
}

void SimulatedCard::write32(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    if (busDead())
        return;
    const uint64_t t = sync();
    const uint64_t due = nextEvent();
    writeLocked(offset & (kSpaceBytes - 4), swapped_ ? bswap(value) : value, t);
    updateIrq();
    if (nextEvent() < due)
        wake_.wakeAll();  // a waiter sleeping until a later event wakes for this one
}

BufferBlock* SimulatedCard::bufferAt(uint32_t offset, unsigned* word) {
    const uint32_t bases[3] = {kBuffer0, kBuffer1, kBuffer2};
    for (int b = 0; b < 3; ++b) {
        if (inRange(offset, bases[b], 32)) {
            *word = (offset - bases[b]) / 4;
            return &buffers_[b];
        }
    }
    return nullptr;
}

uint32_t SimulatedCard::readLocked(uint32_t offset, uint64_t t) {
    unsigned word;
    if (BufferBlock* b = bufferAt(offset, &word))
        return b->read(word);
    if (inRange(offset, kDmaChannel0, 0x100))
        return dma_.read(offset - kDmaChannel0);
    if (inRange(offset, kI2cBlock, I2cEeprom::kWords * 4))
        return eeprom_.read(offset / 4);
    if (inRange(offset, RadioModel::kFirstByte, RadioModel::kWords * 4))
        return radio_.read((offset - RadioModel::kFirstByte) / 4);
    if (inRange(offset, kMemWindow, kMemWindowWords * 4)) {
        // The window fetches a line of 8 words and serves later reads of that line from it.
        uint64_t w = uint64_t(regs_[kMemPage / 4]) * kMemWindowWords + (offset - kMemWindow) / 4;
        uint32_t line = static_cast<uint32_t>(w & ~7ull);
        if (line != windowLine_) {
            if (!deferred_.empty())
                deferred_.touch(line * 4, 32);
            windowLine_ = line;
            for (uint32_t k = 0; k < 8; ++k) {
                uint64_t a = (uint64_t(line) + k) * 4;
                windowCache_[k] = a + 4 <= chipMemory_.size() ? chipMemory_.read(static_cast<uint32_t>(a)) : 0;
            }
        }
        return windowCache_[w & 7];
    }
    switch (offset) {
    case kCardVersion:
        return options_.cardVersion;
    case kSignature:
        return kSignatureValue;
    case kClock:
        return (regs_[kClock / 4] & ~(kClockLockBits | kClockStickyLock | kClockStickyPlock)) |
               (clockLocked_ ? kClockLockBits : 0) | clockSticky_;
    case kIrqCause:
        return causes();
    case kClockCounter:
        return static_cast<uint32_t>(t);
    case kChipVersion:
        return options_.chipVersion;
    case kDwellTimer:
        return dwellDue_ == UINT64_MAX ? 0 : static_cast<uint32_t>(dwellDue_ - t);
    case kIrqControl:
        return (regs_[kIrqControl / 4] & ~kIrqRearm) | (armed_ ? kIrqRearm : 0);
    case kMemSize:
        // On the older chip this word also shows the FPGA PLL lock in its sign bit.
        if (options_.olderChip)
            return (regs_[kMemSize / 4] & 0x7FFFFFFFu) | (pllFault_ ? 0 : 0x80000000u);
        return regs_[kMemSize / 4];
    case kRadioGainControl:
        return regs_[offset / 4] & ~0x180u;  // gain writes complete at once
    case kEngineCsr:
        return regs_[offset / 4] | engineFault_;
    case kEngineTestFailures:
        return engine_.testFailures();
    case kRerControl:
        return regs_[offset / 4] & ~0x10000000u;
    case kDfControl:
        return regs_[offset / 4] & ~0x200u;
    case kSaControl:
        return regs_[offset / 4] & ~0x80000u;
    case kPdControl:
        return regs_[offset / 4] & ~0x20u;
    case kSbChannel[0]:
    case kSbChannel[1]:
        // A channel reads busy while the capture runs.
        return (regs_[offset / 4] & ~2u) | ((regs_[kSbControl / 4] & 8) ? 2 : 0);
    default:
        return regs_[offset / 4];
    }
}

void SimulatedCard::writeLocked(uint32_t offset, uint32_t value, uint64_t t) {
    unsigned word;
    if (BufferBlock* b = bufferAt(offset, &word)) {
        b->write(word, value);
        if (b->holding()) {
            b->drain(chipMemory_);  // a half supplied: the dwell's records go on
            endDwellWhenTakenLocked();
        }
        return;
    }
    if (inRange(offset, kDmaChannel0, 0x100)) {
        dma_.write(offset - kDmaChannel0, value, t);
        sync();  // a zero-length list may already be due
        return;
    }
    if (inRange(offset, kI2cBlock, I2cEeprom::kWords * 4)) {
        eeprom_.write(offset / 4, value);
        return;
    }
    if (inRange(offset, RadioModel::kFirstByte, RadioModel::kWords * 4)) {
        radio_.write((offset - RadioModel::kFirstByte) / 4, value);
        return;
    }
    if (inRange(offset, kMemWindow, kMemWindowWords * 4)) {
        uint64_t w = uint64_t(regs_[kMemPage / 4]) * kMemWindowWords + (offset - kMemWindow) / 4;
        if (w * 4 + 4 <= chipMemory_.size()) {
            if (!deferred_.empty())
                deferred_.drop(static_cast<uint32_t>(w * 4), 4);  // the write replaces what a snapshot owes there
            chipMemory_.write(static_cast<uint32_t>(w * 4), value);
        }
        if ((w & ~7ull) == windowLine_)
            windowCache_[w & 7] = value;
        return;
    }
    switch (offset) {
    case kCardVersion:
    case kSignature:
    case kIrqCause:
    case kClockCounter:
    case kChipVersion:
        return;  // read-only
    case kSoftReset: {
        bool key = lastSoftResetWrite_ == kSoftResetKey1 && value == kSoftResetKey2;
        lastSoftResetWrite_ = value;
        regs_[offset / 4] = value;
        if (key)
            softReset();
        return;
    }
    case kByteOrder:
        regs_[offset / 4] = value;
        // Both values software writes here read the same in either byte order.
        swapped_ = options_.registersSwappedAtPowerOn != ((value & 1) != 0);
        return;
    case kClock:
        clockSticky_ &= ~(value & (kClockStickyLock | kClockStickyPlock));  // write 1 to clear
        regs_[offset / 4] = value & ~(kClockLockBits | kClockStickyLock | kClockStickyPlock);
        return;
    case kClockPll:
        regs_[offset / 4] = value;
        updateClockLock();
        return;
    case kIrqControl:
        regs_[offset / 4] = value;
        if (value & kIrqRearm)
            armed_ = true;
        return;
    case kIrqClear:
        cause_ &= ~value;
        return;
    case kTimerCompare: {
        regs_[offset / 4] = value;
        cause_ &= ~kIfTimer;  // programming the compare acknowledges the timer
        uint32_t delta = value - static_cast<uint32_t>(t);
        compareDue_ = t + (delta ? delta : kWrap);
        return;
    }
    case kDwellTimer:
        if (value == 0 && dwellDue_ != UINT64_MAX && (cause_ & kIfSbTrigger) && t > dwellStart_) {
            // A trigger ended the dwell early: the blocks deliver what they measured until now.
            dwellTicks_ = static_cast<uint32_t>(t - dwellStart_);
            renderDwellLocked();
            for (BufferBlock& b : buffers_)
                if (b.holding())
                    b.dropHeld();
        }
        regs_[offset / 4] = value;
        cause_ &= ~kIfDwellEnd;
        dwellDue_ = value ? t + value : UINT64_MAX;
        heldDue_ = UINT64_MAX;  // a new dwell: what the last one still held is lost
        for (BufferBlock& b : buffers_)
            if (b.holding())
                b.dropHeld();
        if (value) {
            dwellStart_ = t;
            dwellTicks_ = value;
        }
        armTriggerLocked(t);
        return;
    case kSbControl:
        if ((value & 8) && !(regs_[offset / 4] & 8)) {
            regs_[kSbStatus / 4] &= ~0x0FFF0000u;  // a new capture: no state of the last one
            regs_[kSbWritePos / 4] = 0;
        }
        regs_[offset / 4] = value;
        if (value & kSbCtrlIrqClear)
            cause_ &= ~kIfSbTrigger;
        armTriggerLocked(t);
        return;
    case kRerControl:
        regs_[offset / 4] = value;
        armTriggerLocked(t);
        return;
    case kEngineCsr:
        regs_[offset / 4] = value;
        return;
    default:
        regs_[offset / 4] = value;
        return;
    }
}

bool SimulatedCard::waitInterrupt(std::chrono::microseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto realDeadline = std::chrono::steady_clock::now() + timeout;
    const uint64_t tickDeadline = clock_.now() + clock_.ticksOf(timeout);
    for (;;) {
        if (busDead())
            return false;
        sync();
        updateIrq();
        if (latched_) {
            latched_ = false;
            return true;
        }
        const auto realNow = std::chrono::steady_clock::now();
        if (realNow >= realDeadline)
            return false;
        auto until = realDeadline;
        if (clock_.isVirtual()) {
            if (clock_.now() >= tickDeadline)
                return false;
        } else {
            uint64_t next = std::min(nextEvent(), tickDeadline);
            until = std::min(realDeadline, clock_.realTimeOf(next));
        }
        const uint32_t ticket = wake_.enter();
        lock.unlock();
        wake_.sleepUntil(ticket, until);
        lock.lock();
        wake_.leave();
    }
}

void SimulatedCard::releaseDmaMemory() {
    std::lock_guard lock(mutex_);
    dma_.reset();
    dmaMemory_.clear();
}

bool SimulatedCard::placeDmaMemory(uint64_t regionStart, uint64_t virtualAddress, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    return dmaMemory_.place(regionStart, virtualAddress, bytes);
}

bool SimulatedCard::dmaToPhysical(uint64_t virtualAddress, uint32_t bytes, uint32_t* physical) {
    std::lock_guard lock(mutex_);
    return dmaMemory_.toPhysical(virtualAddress, bytes, physical);
}

uint8_t* SimulatedCard::dmaHostPointer(uint32_t physical, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    return dmaMemory_.fromPhysical(physical, bytes);
}

void SimulatedCard::setScene(std::shared_ptr<const Scene> scene) {
    std::lock_guard lock(mutex_);
    deferred_.settle();  // owed samples use the renderer being replaced
    scene_ = std::move(scene);
    renderer_ = scene_ ? std::make_unique<SceneRenderer>(*scene_) : nullptr;
}

std::shared_ptr<const Scene> SimulatedCard::scene() {
    std::lock_guard lock(mutex_);
    return scene_;
}

SceneDwell SimulatedCard::programmedDwell() {
    std::lock_guard lock(mutex_);
    return programmedLocked();
}

uint32_t SimulatedCard::dwellsRendered() {
    std::lock_guard lock(mutex_);
    return dwellsRendered_;
}

SceneDwell SimulatedCard::programmedLocked() const {
    SceneDwell d;
    d.centreHz = radio_.currentKhz() * 1000.0;
    const uint32_t df = regs_[kDfControl / 4];
    d.decimation = (df & 1) ? std::min<uint32_t>(((df >> 4) & 0xF) + 1, 8) : 1;
    d.ticksPerSecond = static_cast<double>(options_.ticksPerSecond);
    d.spanHz = d.ticksPerSecond / d.decimation;  // one complex sample a tick before decimation
    d.fftSize = SceneRenderer::kBins;
    d.levelShift = static_cast<int32_t>((regs_[kStLevelShift / 4] & 0x3FF) << 22) >> 22;
    const uint32_t gain = radio_.gainControl();
    d.radioDriftQ7 = RadioModel::gainDriftQ7(d.centreHz, options_.pcbType);
    d.manualGain = (gain & 0x400) != 0;
    d.gainWord = d.manualGain ? static_cast<int32_t>(gain & 0x7F) * 128 : 0;
    const uint32_t rer = regs_[kRerControl / 4];
    // The threshold is in the receiver's own level scale: the in-band power in dBm plus the
    // radio's gain at the frequency (nominal and drift), as the radio reports it to the daemon.
    d.rerThresholdDbm = static_cast<int8_t>((rer >> 8) & 0xFF) - (DetectorRecords::kPowerOffset + d.radioDriftQ7) / 128.0;
    d.rerAlwaysOn = ((rer >> 8) & 0xFF) == 0x7F;  // the threshold field at its maximum: none programmed
    const uint32_t pd = regs_[kPdBins / 4];
    if (pd) {
        d.pdLowBin = static_cast<int>(pd & 0xFF);
        d.pdHighBin = static_cast<int>((pd >> 8) & 0xFF);
    }
    d.startTick = dwellStart_;
    d.ticks = dwellTicks_;
    d.agc = (regs_[kAgcControl / 4] & 1) != 0;
    if (d.agc && renderer_)
        d.agcStepDb = renderer_->agcStepDb(d);
    // Statistics ranges: their count in the control word, bins and class in the range table,
    // the class thresholds (10-bit levels in the level shift's scale) in 0x948/0x94C.
    const uint32_t nRanges = (regs_[kStControl / 4] >> 2) & 0x1F;
    for (uint32_t r = 0; r < nRanges; ++r) {
        const uint32_t e = regs_[(kStRanges + 4 * r) / 4];
        const uint32_t cls = (e >> 16) & 3;
        const uint32_t word = regs_[(cls < 2 ? kStThresh01 : kStThresh23) / 4];
        const uint32_t c = (cls & 1) ? word & 0x3FF : (word >> 16) & 0x3FF;
        const int32_t level = static_cast<int32_t>(c << 22) >> 22;
        d.ranges.push_back({static_cast<int>(e & 0xFF), static_cast<int>((e >> 8) & 0xFF), (level - d.levelShift) * 32 / 128.0});
    }
    return d;
}

void SimulatedCard::renderDwellLocked() {
    if (!renderer_ || dwellTicks_ == 0)
        return;
    const ChipClock::Hold hold(clock_);
    const SceneDwell d = programmedLocked();
    if (!deferred_.empty() && (regs_[kStControl / 4] & 1 || regs_[kRerControl / 4] & 0x80000000u || regs_[kPdControl / 4] & 1))
        touchBuffersLocked();
    if (regs_[kStControl / 4] & 1) {
        uint32_t numFft = 0;
        const std::vector<uint32_t> st = renderer_->renderStatistics(d, &numFft);
        buffers_[0].deliver(st, chipMemory_);
        regs_[kStFftCounter / 4] = numFft;
    }
    const bool events = regs_[kRerControl / 4] & 0x80000000u, pulses = regs_[kPdControl / 4] & 1;
    std::vector<uint32_t> rer, pd;
    renderer_->renderRecords(d, events ? &rer : nullptr, pulses ? &pd : nullptr);
    if (events)
        buffers_[1].deliver(rer, chipMemory_);
    if (pulses)
        buffers_[2].deliver(pd, chipMemory_);
    ++dwellsRendered_;
    if (options_.overrunBuffer >= 0 && dwellsRendered_ == options_.overrunAtDwell)
        buffers_[options_.overrunBuffer].forceOverrun();
}

void SimulatedCard::armTriggerLocked(uint64_t t) {
    sbDue_ = UINT64_MAX;
    const uint32_t ctrl = regs_[kSbControl / 4], rer = regs_[kRerControl / 4];
    const bool thresholdSet = (rer & 0x80000000u) && ((rer >> 8) & 0xFF) != 0x7F;
    if ((ctrl & (9 | kSbCtrlTriggered)) != (9 | kSbCtrlTriggered) || dwellDue_ == UINT64_MAX || !thresholdSet || !renderer_)
        return;
    const ChipClock::Hold hold(clock_);
    const SceneDwell d = programmedLocked();
    // With pre-trigger data the trigger is taken only once the rings hold what comes before it.
    uint64_t from = t;
    if (ctrl & kSbCtrlPreTrigger) {
        const uint64_t held = std::max(sbCapacityLocked(0), sbCapacityLocked(1));
        if (held > regs_[kSbTrigPos / 4])
            from = std::max(from, dwellStart_ + (held - regs_[kSbTrigPos / 4]) * d.decimation);
    }
    const std::optional<uint64_t> on = SnapshotTrigger::firstOn(renderer_->renderEvents(d), dwellStart_, from);
    if (!on)
        return;
    const uint64_t end = *on + uint64_t(regs_[kSbTrigPos / 4]) * d.decimation;
    if (end >= dwellDue_)
        return;  // the dwell ends first: the capture stays running
    sbTrigger_ = *on;
    sbDue_ = end;
}

void SimulatedCard::fireTriggerLocked() {
    sbDue_ = UINT64_MAX;
    const uint32_t ctrl = regs_[kSbControl / 4];
    const SceneDwell d = programmedLocked();
    const uint64_t trigger = (sbTrigger_ - dwellStart_) / d.decimation;
    const uint64_t end = trigger + regs_[kSbTrigPos / 4];
    // With pre-trigger data the channels run as rings from the dwell's start; otherwise they
    // keep what follows the trigger.
    const bool pre = ctrl & kSbCtrlPreTrigger;
    captureSnapshotLocked(d, {pre ? 0 : trigger, end, pre});
    regs_[kSbTimeStamp / 4] = static_cast<uint32_t>(sbTrigger_);
    regs_[kSbStatus / 4] = (regs_[kSbStatus / 4] & ~0x0FFF0000u) | kSbStatusTriggered;
    cause_ |= kIfSbTrigger;
}

namespace {

constexpr uint32_t kSbWidths[4] = {0, 8, 10, 12};

uint32_t sbWidth(uint32_t ctrl, int c) { return kSbWidths[(ctrl >> (c ? 7 : 5)) & 3]; }

unsigned sbFormat(uint32_t ctrl, int c) {
    const uint32_t width = sbWidth(ctrl, c);
    return width == 8 ? 0 : width == 10 ? 1 : 2;
}

}  // namespace

uint64_t SimulatedCard::sbCapacityLocked(int c) const {
    const uint32_t ctrl = regs_[kSbControl / 4], base = kSbChannel[c];
    if (!(regs_[base / 4] & 1) || !sbWidth(ctrl, c) || (c == 1 && (ctrl & 0x40000)))
        return 0;  // channel off, or B carrying FFT data, which is not modelled
    const uint64_t start = uint64_t(regs_[(base + 8) / 4]) * 4, end = uint64_t(regs_[(base + 0xC) / 4]) * 4 + 4;
    if (end <= start || end > chipMemory_.size())
        return 0;
    const unsigned format = sbFormat(ctrl, c);
    const uint32_t group = SampleCodec::samplesPerGroup(format);
    return (end - start) / (SampleCodec::wordsFor(group, format) * 4) * group;  // whole groups of samples
}

void SimulatedCard::captureSnapshotLocked(const SceneDwell& d, const SbWindow& window) {
    const uint32_t ctrl = regs_[kSbControl / 4];
    if ((ctrl & 9) != 9 || dwellTicks_ == 0 || window.end < window.origin)
        return;  // no capture running
    uint32_t wrPos = 0;
    // Both channels' fills share the dwell's set-up, made at the first fill.
    const auto samples = std::make_shared<std::unique_ptr<DwellSamples>>();
    for (int c = 0; c < 2; ++c) {
        const uint64_t capacity = sbCapacityLocked(c);
        if (capacity == 0)
            continue;
        const uint32_t base = kSbChannel[c];
        uint32_t& chCtrl = regs_[base / 4];
        const uint32_t start = regs_[(base + 8) / 4] * 4;
        const unsigned format = sbFormat(ctrl, c);
        const uint32_t group = SampleCodec::samplesPerGroup(format);
        const uint32_t groupBytes = SampleCodec::wordsFor(group, format) * 4;
        // One sample a tick before decimation; whole groups so the ring stays aligned. Without a
        // ring the block holds the last of what followed the origin.
        uint64_t total = (window.end - window.origin) / group * group;
        if (!window.ring)
            total = std::min(total, capacity / group * group - group);
        const uint64_t origin = window.end - total;
        const bool wrapped = total >= capacity;  // a full block has wrapped
        const uint64_t first = wrapped ? total - capacity : 0;
        const uint64_t ringBytes = capacity / group * groupBytes;
        const uint32_t curOff = static_cast<uint32_t>(wrapped ? (total % capacity) / group * groupBytes
                                                              : SampleCodec::wordsFor(static_cast<uint32_t>(total), format) * 4);
        // Sample k lies at position k mod capacity: written from the oldest, wrapping at the end,
        // once something reads that part of the block (rendering IQ costs far more than the
        // dwell's other data, and most snapshots are never read whole).
        const SceneRenderer* renderer = renderer_.get();
        const uint64_t ringGroups = capacity / group, oldestGroup = (first % capacity) / group;
        deferred_.add(start, static_cast<uint32_t>(wrapped ? ringBytes : curOff), [=, this](uint32_t from, uint32_t to) {
            const ChipClock::Hold hold(clock_);
            // The groups holding [from, to), in runs of consecutive samples.
            const uint64_t g1 = (uint64_t(to) - start + groupBytes - 1) / groupBytes;
            for (uint64_t g = (from - start) / groupBytes; g < g1;) {
                const uint64_t sample = wrapped ? first + (g + ringGroups - oldestGroup) % ringGroups * group : g * group;
                const uint64_t end = wrapped && g < oldestGroup && oldestGroup < g1 ? oldestGroup : g1;
                const uint32_t count = static_cast<uint32_t>((end - g) * group);
                uint32_t pos = static_cast<uint32_t>(start + g * groupBytes);
                SampleCodec codec(format);
                // Whole groups make whole words: a run inside [from, to) is packed straight into
                // chip memory; one that overhangs it (a host write split what is owed) goes
                // through a buffer, as only the words in [from, to) are owed.
                const bool inside = pos >= from && uint64_t(pos) + 4ull * SampleCodec::wordsFor(count, format) <= to;
                std::vector<uint32_t> words;
                auto put = [&](const IqSample* samples, uint32_t n) {
                    if (inside) {
                        pos += 4 * codec.putRun(samples, n, reinterpret_cast<uint32_t*>(chipMemory_.bytes() + pos));
                        return;
                    }
                    words.resize(SampleCodec::wordsFor(n, format) + 1);
                    const uint32_t m = codec.putRun(samples, n, words.data());
                    const uint64_t a = std::max<uint64_t>(pos, from), b = std::min<uint64_t>(uint64_t(pos) + 4ull * m, to);
                    if (a < b)
                        std::memcpy(chipMemory_.bytes() + a, words.data() + (a - pos) / 4, b - a);
                    pos += 4 * m;
                };
                if (renderer) {
                    if (!*samples)
                        *samples = std::make_unique<DwellSamples>(renderer->scene(), d);
                    (*samples)->render(static_cast<uint32_t>(origin + sample), count, [&](uint32_t, const IqSample* s, uint32_t n) { put(s, n); });
                } else {
                    const std::vector<IqSample> zeros(count, IqSample{0, 0});
                    put(zeros.data(), count);
                }
                g = end;
            }
        });
        regs_[(base + 0x18) / 4] = (start + curOff) / 4;
        if (wrapped)
            chCtrl |= 0x10000;
        wrPos |= ((curOff / 4) & 0x1F) << (c ? 5 : 0);  // no trailing bytes
    }
    regs_[kSbWritePos / 4] = wrPos;
    regs_[kSbControl / 4] = ctrl & ~8u;  // capture done
}

void SimulatedCard::releaseChipMemory(uint32_t address, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    if (!deferred_.empty())
        deferred_.drop(address, bytes);
    chipMemory_.release(address, bytes);
}

ChipMemory& SimulatedCard::chipMemory() {
    std::lock_guard lock(mutex_);
    deferred_.settle();
    return chipMemory_;
}

void SimulatedCard::touchBuffersLocked() {
    for (BufferBlock& b : buffers_)
        for (unsigned w : {2u, 4u}) {
            const uint64_t start = uint64_t(b.read(w)) * 4, end = uint64_t(b.read(w + 1)) * 4 + 4;
            if (end > start && end <= chipMemory_.size())
                deferred_.touch(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
        }
}

size_t SimulatedCard::produceBufferData(int buffer, std::span<const uint32_t> words) {
    std::lock_guard lock(mutex_);
    if (buffer < 0 || buffer > 2 || busDead())
        return 0;
    sync();
    if (!deferred_.empty())
        touchBuffersLocked();  // a data buffer may reuse memory a snapshot still owes
    size_t n = buffers_[buffer].produce(words, chipMemory_);
    updateIrq();
    return n;
}

void SimulatedCard::setRemoved(bool removed) {
    std::lock_guard lock(mutex_);
    removed_ = removed;
    wake_.wakeAll();
}

void SimulatedCard::setStandby(bool standby) {
    std::lock_guard lock(mutex_);
    standby_ = standby;
    wake_.wakeAll();
}

void SimulatedCard::setPllUnlocked(bool unlocked) {
    std::lock_guard lock(mutex_);
    if (unlocked && clockLocked_)
        clockSticky_ = kClockStickyLock | kClockStickyPlock;
    pllFault_ = unlocked;
    updateClockLock();
}

void SimulatedCard::setEsd(bool upset) {
    std::lock_guard lock(mutex_);
    esd_ = upset;
    pciResets_ = 0;
    wake_.wakeAll();
}

void SimulatedCard::injectOverrun(int buffer) {
    std::lock_guard lock(mutex_);
    if (buffer >= 0 && buffer <= 2)
        buffers_[buffer].forceOverrun();
    updateIrq();
}

void SimulatedCard::injectEngineError(uint32_t csrBits) {
    std::lock_guard lock(mutex_);
    engineFault_ |= csrBits;
    updateIrq();
}

void SimulatedCard::setDmaStalled(int channel, bool stalled) {
    std::lock_guard lock(mutex_);
    dma_.setStalled(channel, stalled);
    sync();
    updateIrq();
}

void SimulatedCard::raiseCause(uint32_t bits) {
    std::lock_guard lock(mutex_);
    cause_ |= bits;
    updateIrq();
}

void SimulatedCard::resetPciConfig() {
    std::lock_guard lock(mutex_);
    if (esd_ && options_.esdResetsToRecover >= 0 && ++pciResets_ >= options_.esdResetsToRecover) {
        esd_ = false;
        powerOn();
    }
}

bool SimulatedCard::removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
}

bool SimulatedCard::standby() const {
    std::lock_guard lock(mutex_);
    return standby_;
}

bool SimulatedCard::esd() const {
    std::lock_guard lock(mutex_);
    return esd_;
}

int SimulatedCard::ledCode() {
    std::lock_guard lock(mutex_);
    // Mode 0 is bits 0 and 2 set on the newer chip and both clear on the older one; the
    // colours toggle bit 2 (1), both bits (2) or bit 0 (3).
    uint32_t base = options_.olderChip ? 0u : 5u;
    uint32_t diff = (regs_[kHostMode / 4] ^ base) & 5u;
    switch (diff) {
    case 4: return 1;
    case 5: return 2;
    case 1: return 3;
    default: return 0;
    }
}

uint8_t SimulatedCard::eepromByte(uint32_t address) {
    std::lock_guard lock(mutex_);
    return eeprom_.byteAt(address);
}

uint32_t SimulatedCard::interruptsDelivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
}

bool SimulatedCard::readWord(unsigned space, uint32_t address, uint32_t* word) {
    if (address & 3)
        return false;
    switch (space) {
    case 0: {
        uint8_t* p = dmaMemory_.fromPhysical(address, 4);
        if (!p)
            return false;
        uint32_t v;
        std::memcpy(&v, p, 4);
        *word = options_.hostMemorySwapped ? bswap(v) : v;
        return true;
    }
    case 1:
        if (!chipMemory_.contains(address, 4))
            return false;
        if (!deferred_.empty())
            deferred_.touch(address, 4);
        *word = chipMemory_.read(address);
        return true;
    default:
        return engine_.read(address, word);
    }
}

bool SimulatedCard::writeWord(unsigned space, uint32_t address, uint32_t word) {
    if (address & 3)
        return false;
    switch (space) {
    case 0: {
        uint8_t* p = dmaMemory_.fromPhysical(address, 4);
        if (!p)
            return false;
        uint32_t v = options_.hostMemorySwapped ? bswap(word) : word;
        std::memcpy(p, &v, 4);
        return true;
    }
    case 1:
        if (!chipMemory_.contains(address, 4))
            return false;
        if (!deferred_.empty())
            deferred_.drop(address, 4);
        chipMemory_.write(address, word);
        return true;
    default:
        return engine_.write(address, word);
    }
}

// Host and chip memory and the engine's streams a run at a time; anything else, or a run that leaves its memory, a word
// at a time (which also finds where it stops).
uint32_t SimulatedCard::readWords(unsigned space, uint32_t address, uint32_t n, uint32_t* words) {
    const uint64_t bytes = uint64_t(n) * 4;
    if ((address & 3) || bytes > UINT32_MAX)
        return DmaBus::readWords(space, address, n, words);
    if (space == 0) {
        const uint8_t* p = dmaMemory_.fromPhysical(address, static_cast<uint32_t>(bytes));
        if (!p)
            return DmaBus::readWords(space, address, n, words);
        std::memcpy(words, p, bytes);
        if (options_.hostMemorySwapped)
            for (uint32_t k = 0; k < n; ++k)
                words[k] = bswap(words[k]);
        return n;
    }
    if (space == 1 && chipMemory_.contains(address, static_cast<uint32_t>(bytes))) {
        if (!deferred_.empty() && n > 0)
            deferred_.touch(address, static_cast<uint32_t>(bytes));
        std::memcpy(words, chipMemory_.bytes() + address, bytes);
        return n;
    }
    if (space >= 2)
        return engine_.readRun(address, n, words);
    return DmaBus::readWords(space, address, n, words);
}

uint32_t SimulatedCard::writeWords(unsigned space, uint32_t address, uint32_t n, const uint32_t* words) {
    const uint64_t bytes = uint64_t(n) * 4;
    if ((address & 3) || bytes > UINT32_MAX)
        return DmaBus::writeWords(space, address, n, words);
    if (space == 0) {
        uint8_t* p = dmaMemory_.fromPhysical(address, static_cast<uint32_t>(bytes));
        if (!p)
            return DmaBus::writeWords(space, address, n, words);
        if (options_.hostMemorySwapped) {
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t v = bswap(words[k]);
                std::memcpy(p + 4 * k, &v, 4);
            }
        } else {
            std::memcpy(p, words, bytes);
        }
        return n;
    }
    if (space == 1 && chipMemory_.contains(address, static_cast<uint32_t>(bytes))) {
        if (!deferred_.empty() && n > 0)
            deferred_.drop(address, static_cast<uint32_t>(bytes));
        for (uint32_t k = 0; k < n; ++k)
            chipMemory_.write(address + 4 * k, words[k]);  // keeps the bad cells
        return n;
    }
    if (space >= 2)
        return engine_.writeRun(address, n, words);
    return DmaBus::writeWords(space, address, n, words);
}

}  // namespace platform
