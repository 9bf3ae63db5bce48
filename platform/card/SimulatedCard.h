#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/card/BufferBlock.h"
#include "platform/card/CardOptions.h"
#include "platform/card/ChipClock.h"
#include "platform/card/ChipMemory.h"
#include "platform/card/DeferredFills.h"
#include "platform/card/DmaBus.h"
#include "platform/card/DmaController.h"
#include "platform/card/DmaMemory.h"
#include "platform/card/EngineModel.h"
#include "platform/card/I2cEeprom.h"
#include "platform/card/RadioModel.h"
#include "platform/card/Scene.h"
#include "platform/card/SceneRenderer.h"
#include "platform/card/WakeWord.h"

namespace platform {

// The sensor card as the daemon sees it through its register space: control block, clock
// and timers, interrupts, chip memory and its window, the ping-pong data buffers and the DMA
// controller, with fault injection. Time is lazy: whatever fell due (timer compare, dwell
// end, DMA completion) is applied at the next register access, wait or advance. Thread-safe.
class SimulatedCard : private DmaBus {
public:
    explicit SimulatedCard(const CardOptions& options = CardOptions{});
    ~SimulatedCard() override;
    SimulatedCard(const SimulatedCard&) = delete;
    SimulatedCard& operator=(const SimulatedCard&) = delete;

    const CardOptions& options() const { return options_; }

    // What the engine runs for each call of a batch (its microcode is opaque to the card).
    void setEngineRunner(EngineModel::Runner runner);
    // The calls of the engine's last finished batch, and the batches finished so far.
    std::vector<EngineJob> engineLastBatch() const;
    uint32_t engineBatches() const;
    uint32_t engineCodeWords() const;  // words written to the engine's code memory

    // Register space, by byte offset (word aligned, below cardreg::kSpaceBytes).
    uint32_t read32(uint32_t offset);
    // Successive registers under one hold of the card, each read as read32 reads it.
    void readRun(uint32_t offset, uint32_t* out, uint32_t count);
    void write32(uint32_t offset, uint32_t value);

    // Waits for the card interrupt up to `timeout`; true when one was delivered (the card
    // then delivers no further interrupt until the interrupt control is written with 2).
    // With a virtual clock the time-out runs in virtual and real time, whichever ends first.
    bool waitInterrupt(std::chrono::microseconds timeout);

    // The 64-bit tick counter (the low 32 bits are the clock-counter register).
    uint64_t now();
    // Virtual clock: moves time on and applies what fell due.
    void advance(uint64_t ticks);
    // Virtual clock: what each register read costs (0 freezes time between advances).
    void setVirtualTicksPerRead(uint32_t ticks);

    // Host DMA memory placed by the driver (see DmaMemory); DMA reaches it by bus address.
    bool placeDmaMemory(uint64_t regionStart, uint64_t virtualAddress, uint32_t bytes);
    bool dmaToPhysical(uint64_t virtualAddress, uint32_t bytes, uint32_t* physical);
    uint8_t* dmaHostPointer(uint32_t physical, uint32_t bytes);
    void releaseDmaMemory();
    // The card's memory; snapshot samples still owed are written first.
    ChipMemory& chipMemory();
    // Card memory no block of the driver's holds: what a snapshot still owes there is dropped and
    // the host pages behind it are given back (see ChipMemory::release).
    void releaseChipMemory(uint32_t address, uint32_t bytes);
    uint8_t eepromByte(uint32_t address);
    // The radio block; configure it and read its logs only while no other thread uses the card.
    RadioModel& radio() { return radio_; }

    // A producing block (statistics 0, RER 1, pulse detector 2) writes into its data buffer.
    size_t produceBufferData(int buffer, std::span<const uint32_t> words);

    // The RF scene the card receives. With a scene, the end of the dwell timer renders the dwell
    // as programmed into the data buffers of the blocks that run (statistics when 0x940 bit 0,
    // receiver events when 0x81C bit 31, pulse detector when 0x980 bit 0); without one the
    // buffers get only what produceBufferData puts there. A started snapshot capture (0x8C0
    // bits 0 and 3) ends with the dwell either way, holding the dwell's samples (a ring keeps
    // the newest); its samples are the scene's, or zero without a scene. A capture that waits for
    // the receiver's trigger (0x8C0 bit 11, the receiver's threshold programmed in 0x81C) ends
    // instead the programmed number of samples (0x8C8) after receiver A first reports a level
    // over the threshold, raising the trigger's interrupt; without a trigger it stays running.
    void setScene(std::shared_ptr<const Scene> scene);
    // The scene the card receives now (null without one).
    std::shared_ptr<const Scene> scene();
    // The dwell the card would render now: centre from the radio's divider, decimation from the
    // filter control 0x880 (filter index + 1 when bit 0 is set), level shift 0x944, gain from the
    // gain-control word (index x 128 when bit 0x400 is set), RER threshold 0x81C (dB over the receiver's
    // nominal gain), pulse span 0x998,
    // start and length from the last dwell-timer write.
    SceneDwell programmedDwell();
    // Dwells rendered at the dwell timer's end.
    uint32_t dwellsRendered();

    // Faults and outside events.
    void setRemoved(bool removed);
    void setStandby(bool standby);
    void setPllUnlocked(bool unlocked);
    void setEsd(bool upset);
    void injectOverrun(int buffer);
    void injectEngineError(uint32_t csrBits);
    void setDmaStalled(int channel, bool stalled);
    void raiseCause(uint32_t bits);  // SB trigger, radio, reserved bits
    void resetPciConfig();

    // Driver-level state.
    bool removed() const;
    bool standby() const;
    bool esd() const;

    // Status LED: 0 off, 1..3 the colour code the host-interface mode word shows.
    int ledCode();
    uint32_t interruptsDelivered();

private:
    bool readWord(unsigned space, uint32_t address, uint32_t* word) override;
    bool writeWord(unsigned space, uint32_t address, uint32_t word) override;
    uint32_t readWords(unsigned space, uint32_t address, uint32_t n, uint32_t* words) override;
    uint32_t writeWords(unsigned space, uint32_t address, uint32_t n, const uint32_t* words) override;
    void beginTransfer(unsigned space, uint32_t address, bool write) override { engine_.beginTransfer(address, write); }

    void powerOn();
    void softReset();
    uint64_t sync();  // the chip time it caught up to
    uint32_t causes() const;
    void updateIrq();
    void updateClockLock();
    uint64_t nextEvent() const;
    SceneDwell programmedLocked() const;
    void renderDwellLocked();
    void endDwellWhenTakenLocked();  // raises the dwell's end once no buffer holds its records
    // The samples a capture holds: written from sample `origin` of the dwell up to `end`
    // (exclusive); a ring keeps the newest, otherwise nothing before `origin` and at most what
    // the block holds, ending at `end`.
    struct SbWindow {
        uint64_t origin = 0;
        uint64_t end = 0;
        bool ring = true;
    };
    void captureSnapshotLocked(const SceneDwell& dwell, const SbWindow& window);
    // The samples channel `c`'s block holds (whole groups of its width); 0 when it captures none.
    uint64_t sbCapacityLocked(int c) const;
    // A receiver-triggered capture: when it completes, from the receiver's events (see
    // SnapshotTrigger); it then ends with the trigger's interrupt.
    void armTriggerLocked(uint64_t t);
    void fireTriggerLocked();
    void touchBuffersLocked();  // the data buffers' programmed halves
    // A whole register read, bus order; within a run, the time of the run's first synced word.
    void readWindowRunLocked(uint32_t offset, uint32_t* out, uint32_t count);
    uint32_t readOneLocked(uint32_t offset, uint64_t* runTime = nullptr);
    uint32_t readLocked(uint32_t offset, uint64_t t);
    void writeLocked(uint32_t offset, uint32_t value, uint64_t t);
    BufferBlock* bufferAt(uint32_t offset, unsigned* word);
    bool busDead() const { return removed_ || standby_ || esd_; }

    CardOptions options_;
    mutable std::mutex mutex_;
    WakeWord wake_;  // the interrupt waiter sleeps on it
    ChipClock clock_;
    ChipMemory chipMemory_;
    DmaMemory dmaMemory_;
    DmaController dma_;
    EngineModel engine_;
    BufferBlock buffers_[3];  // statistics, RER, pulse detector
    I2cEeprom eeprom_;
    RadioModel radio_;

    uint32_t regs_[0x4000 / 4];
    // Read without the lock by counter reads, so atomic; written under it.
    std::atomic<bool> swapped_ = false;
    uint32_t lastSoftResetWrite_ = 0;
    uint32_t cause_ = 0;     // latched causes
    bool armed_ = false;     // interrupt may be delivered
    bool latched_ = false;   // delivered, not yet taken by a waiter
    uint64_t compareDue_ = UINT64_MAX;
    uint64_t dwellDue_ = UINT64_MAX;
    uint64_t heldDue_ = UINT64_MAX;  // a dwell's end waits for its records until then
    uint64_t sbDue_ = UINT64_MAX;    // a triggered capture completes then
    uint64_t sbTrigger_ = 0;         // and was triggered then
    static constexpr uint64_t kHeldWaitsPerSecond = 4;  // a dwell's end waits a quarter second for the host
    uint64_t dwellStart_ = 0;   // chip time of the last dwell-timer start
    uint32_t dwellTicks_ = 0;   // and its length
    std::shared_ptr<const Scene> scene_;
    std::unique_ptr<SceneRenderer> renderer_;
    uint32_t dwellsRendered_ = 0;
    DeferredFills deferred_;  // snapshot samples, rendered when something first reads their memory
    bool clockLocked_ = true;
    uint32_t clockSticky_ = 0;
    uint32_t engineFault_ = 0;
    uint32_t windowLine_ = UINT32_MAX;  // chip word address of the cached window line
    uint32_t windowCache_[8] = {};
    uint32_t delivered_ = 0;

    std::atomic<bool> removed_ = false;
    std::atomic<bool> standby_ = false;
    std::atomic<bool> esd_ = false;
    bool pllFault_ = false;
    int pciResets_ = 0;
};

}  // namespace platform
