#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

// The card's tri-band radio block (128 words at +512 bytes of the register space): the SPI
// port to the synthesizer with its busy bit, the lock-detect pins of both receive chains, the
// gain-control word with its busy bits, and the PCB type bits. The synthesizer is reduced to
// what the daemon can observe: the divider it was given (as a tuned frequency), the VCO
// sub-band of each chain, and whether each chain locks. Used under the card's lock.
class RadioModel {
public:
    static constexpr uint32_t kFirstByte = 0x200;
    static constexpr uint32_t kWords = 128;
    static constexpr uint32_t kSpiBusy = 0x20000000;
    static constexpr uint32_t kLockA = 0x20000000;
    static constexpr uint32_t kLockB = 0x40000000;
    static constexpr uint32_t kGainBusy = 0x180;
    static constexpr int kBusyReads = 2;  // status reads a write keeps the busy bits up

    explicit RadioModel(uint8_t pcbType);

    uint32_t read(uint32_t word);
    void write(uint32_t word, uint32_t value);

    // A chain (0 = A, 1 = B) whose VCO does not lock in sub-band `reg5`; `lockIsAbove` says
    // which neighbouring sub-band locks (what the pin shows after the sub-band search command).
    void addVcoMiss(int chain, uint16_t reg5, bool lockIsAbove);
    void clearVcoMisses();

    // What the daemon sent: every SPI word with the device select in force.
    std::vector<std::pair<uint32_t, uint32_t>> spiLog() const { return spi_; }
    // Frequencies (kHz) the divider was set to, in order.
    std::vector<uint32_t> tunedKhz() const { return tuned_; }
    uint16_t subBand(int chain) const { return reg5_[chain & 1]; }
    // The frequency (kHz) the divider holds now; 0 before the first tuning.
    uint32_t currentKhz() const { return current_; }
    // The gain-control word as last written (no busy bits).
    uint32_t gainControl() const { return regs_[41]; }
    // The radio's gain at its first step, 1/128 dB over the nominal 56 dB, at a frequency: it
    // drifts along a straight line across each band, as its board type's band tables say.
    static int32_t gainDriftQ7(double frequencyHz, uint8_t pcbType);
    static constexpr size_t kTunedLogMax = 4096;  // the most recent tunings the log keeps
    void clearLogs();

private:
    void spiWord(uint32_t word);
    bool locks(int chain) const;

    uint32_t regs_[kWords] = {};
    int spiBusyReads_ = 0;
    int gainBusyReads_ = 0;
    uint32_t band_ = 0;          // 0 = 2.4 GHz, 1 = 5 GHz
    uint32_t dividerHigh_ = 0;   // first divider word, waiting for the second
    bool dividerPending_ = false;
    uint16_t reg5_[2] = {};
    bool searching_ = false;     // after the sub-band search command
    std::set<std::pair<int, uint16_t>> missAbove_, missBelow_;
    std::vector<std::pair<uint32_t, uint32_t>> spi_;
    std::vector<uint32_t> tuned_;
    uint32_t current_ = 0;
};

}  // namespace platform
