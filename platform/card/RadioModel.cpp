/*
 * Answers register reads and writes as a tri-band radio would, with busy times counted in reads
 * instead of measured time. A write stores the word and passes SPI data on to be decoded into
 * band, sub-band, search mode and divider state. Status reads work out the lock pins from that
 * state, so the device select must be written before the SPI data it applies to.
 */
#include "platform/card/RadioModel.h"

#include <cmath>

namespace platform {

namespace {
constexpr uint32_t kSelect = 9, kSpiStatus = 10, kSpiData = 11, kStatus = 16, kControl = 18, kGain = 41;
constexpr uint32_t kEnable = 0x80;
constexpr uint32_t kSelectSubBandA = 0x70110, kSelectSubBandB = 0x70111;
}  // namespace

RadioModel::RadioModel(uint8_t pcbType) {
    // PCB type as the status bits show it: 1 for type 9, 3 for type 13, else the type itself.
    uint32_t bits = pcbType == 9 ? 1 : pcbType == 13 ? 3 : pcbType;
    // Writes to the status word are dropped, so this field keeps its value: type 13 gives 3 << 13
    // = 0x6000.
    regs_[kStatus] = (bits & 0x1F) << 13;
}

void RadioModel::addVcoMiss(int chain, uint16_t reg5, bool lockIsAbove) {
    (lockIsAbove ? missAbove_ : missBelow_).insert({chain & 1, reg5});
}

void RadioModel::clearVcoMisses() {
    missAbove_.clear();
    missBelow_.clear();
}

void RadioModel::clearLogs() {
    spi_.clear();
    tuned_.clear();
}

bool RadioModel::locks(int chain) const {
    // In band 0 both chains lock whatever misses were added.
    if (band_ == 0)
        return true;
    std::pair<int, uint16_t> key{chain, reg5_[chain]};
    return !missAbove_.count(key) && !missBelow_.count(key);
}

uint32_t RadioModel::read(uint32_t word) {
    switch (word) {
    case kSpiStatus:
        // A write arms two busy reads; the third read shows the bit clear.
        if (spiBusyReads_ > 0) {
            --spiBusyReads_;
            return regs_[word] | kSpiBusy;
        }
        return regs_[word] & ~kSpiBusy;
    case kGain:
        if (gainBusyReads_ > 0) {
            --gainBusyReads_;
            return regs_[word] | kGainBusy;
        }
        return regs_[word] & ~kGainBusy;
    case kStatus: {
        uint32_t v = regs_[word] & ~(kLockA | kLockB);
        for (int chain = 0; chain < 2; ++chain) {
            bool pin;
            // During a search a pin at 1 means either locked or search upwards; only 0 is
            // unambiguous.
            if (searching_ && !locks(chain))
                pin = missAbove_.count({chain, reg5_[chain]}) != 0;  // 1: search upwards
            else
                pin = locks(chain);
            if (pin)
                v |= chain ? kLockB : kLockA;
        }
        return v;
    }
    default:
        return regs_[word];
    }
}

void RadioModel::write(uint32_t word, uint32_t value) {
    if (word >= kWords || word == kStatus)
        return;
    regs_[word] = value;
    if (word == kSpiData) {
        // The word takes effect at once; the busy bit only delays what a poller sees.
        spiBusyReads_ = kBusyReads;
        spiWord(value);
    } else if (word == kGain) {
        // The gain loop is clocked by the radio: until the radio is enabled writes land at once.
        gainBusyReads_ = (regs_[kControl] & kEnable) ? kBusyReads : 0;
    }
}

void RadioModel::spiWord(uint32_t w) {
    const uint32_t select = regs_[kSelect];
    spi_.push_back({select, w});
    if (select == kSelectSubBandA || select == kSelectSubBandB) {
        // This return, like those of the band and search commands, leaves a pending first divider
        // word waiting.
        reg5_[select == kSelectSubBandB] = static_cast<uint16_t>(w >> 18);
        return;
    }
    if (w == 0x64914000 || w == 0x64954000) {
        // 0x64914000 >> 18 is 0x1924, giving band 0; 0x64954000 gives band 1.
        band_ = (w >> 18) - 0x1924;
        return;
    }
    if (w == 0x45100000) {
        searching_ = true;
        return;
    }
    if (w == 0x45000000 || w == 0x45140000) {
        searching_ = false;
        return;
    }
    // Divider: ((ratio & 0x0FFF0000) | 0x3000 | ratio << 28) x 4, then (ratio | 1) << 16.
    if ((w & 0x1FFFF) == 0x10000 && dividerPending_) {
        dividerPending_ = false;
        // Bits 16 to 27 and the lowest two come from the first word, because the second forces bit
        // 0 to 1. For 2412 MHz, 0x4280C000 then 0xCCCD0000 give 0x00A0CCCD, which at 15000 kHz
        // steps rounds to 2412000 kHz.
        uint32_t ratio = (dividerHigh_ >> 2 & 0x0FFF0000) | (w >> 16 & 0xFFFC) | dividerHigh_ >> 30;
        uint64_t step = band_ ? 25000 : 15000;
        current_ = static_cast<uint32_t>((uint64_t(ratio) * step + 32768) / 65536);
        if (tuned_.size() >= kTunedLogMax)  // a running daemon tunes for every dwell
            tuned_.erase(tuned_.begin(), tuned_.begin() + kTunedLogMax / 2);
        tuned_.push_back(current_);
        return;
    }
    // Any other word cancels a waiting first half unless it is itself one.
    dividerPending_ = (w & 0x3FFFF) == 0xC000;
    dividerHigh_ = w;
}

int32_t RadioModel::gainDriftQ7(double frequencyHz, uint8_t pcbType) {
    // The band tables' end rows: 2400 and 2500 MHz, 4900 and 5900 MHz (single-chain boards,
    // types 10 to 13, have their own).
    const bool single = pcbType >= 10 && pcbType <= 13;
    const bool band5 = frequencyHz >= 4000e6;
    const double f0 = band5 ? 4900e6 : 2400e6, f1 = band5 ? 5900e6 : 2500e6;
    const double g0 = band5 ? (single ? -160 : -187) : (single ? 120 : 142);
    const double g1 = band5 ? (single ? -390 : -420) : (single ? 260 : 287);
    // Halves round away from zero: 2450 MHz on a two-chain board is 214.5, so 215. Frequencies
    // beyond the end rows extrapolate.
    return static_cast<int32_t>(std::lround(g0 + (g1 - g0) * (frequencyHz - f0) / (f1 - f0)));
}

}  // namespace platform
