#pragma once

#include "platform/card/EmitterSpectrum.h"
#include "platform/card/Scene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct SceneDwell;

// The chip's records of one dwell that the pulse detector reads: the pulse-detector records
// (buffer 2, four words each) and the receiver events (buffer 1, two words each), rendered from
// what the scene transmits during the dwell.
//
// Each transmission's power is spread over the bins by its measured spectrum (EmitterSpectrum);
// carriers sit in one bin, moving ones (sweeps, a magnetron, FM video) are followed step by step;
// then, as the chip's Hann-windowed transform does, a bin takes leakage from its neighbours.
//
// Pulse detector: the bins of the detection span whose power stands kDetectDb over the noise (a
// pulse's power over its frames, so the threshold sits well under the kEdgeDb its edges are drawn
// at: a signal 10 dB over the noise in its own band shows its width and level) form runs, split
// where another transmission takes over a bin with a level step of 6 dB or more, where the
// strongest bins of the two transmissions' stretches lie more than kEdgeDb apart (a weak signal
// beside a strong one is its own run, not the strong one's skirt), or where both stretches rise
// 6 dB over the valley between them; a run's edges are its outermost bins within kEdgeDb of its
// strongest, its peak region the bins within 6 dB of it. A run that keeps its peak region is one
// record while its power stays within 3 dB and it widens by no more than kGrowBins. A stronger
// transmission overlaying part of a carrier's band cuts the carrier's record, so the carrier is
// reported in pieces; anything longer than the duration field holds is cut into pieces too. A
// swept emitter moves two bins a record, or, sweeping faster, as far as it goes in one transform
// frame (kBins samples), its power spread across that width. Levels: peak = dBm x 128 +
// kPowerOffset + the radio's drift at the frequency + the gain reference (the peak is the radio's
// raw level, which the daemon's band tables correct); energy / ((duration + 128) / 256) =
// 10^((dBm x 128 + gain byte x 128 - 2312) / 1280), the gain byte being what the gain records
// carry (kPowerOffset in dB plus the receiver's gain: kTopGainDb less the AGC's step, or the
// manual gain index in dB).
//
// Receiver events: gain records frame the dwell. With the detector threshold at its maximum
// (not programmed) receiver A is valid for the whole dwell and reports the in-band level
// whenever it changes by a decibel or more; with a threshold it is on while an emitter's in-band
// power exceeds it. A transmission starting in the dwell within one of the two 20 MHz channels of
// what the radio samples (40 MHz: centre -+ 10 MHz, also when the dwell decimates to 20 MHz) in
// which PreambleDetector finds an OFDM short training field at its start sets the receiver
// state's detection bits (0x8 lower, 0x4 upper, 0x2 OFDM) from 4 us after its start to 4 us
// after its end.
class DetectorRecords {
public:
    DetectorRecords(const Scene& scene, const SceneDwell& dwell);
    ~DetectorRecords();
    DetectorRecords(const DetectorRecords&) = delete;
    DetectorRecords& operator=(const DetectorRecords&) = delete;

    std::vector<uint32_t> pulses() const;
    std::vector<uint32_t> events() const;

    static constexpr int32_t kPowerOffset = 7168;  // the receiver's nominal gain as its radio reports it
    static constexpr int kTopGainDb = 62;          // full scale at -62 dBm: the noise floor spans codes
    static constexpr int kEnergyGainDb = kPowerOffset / 128 + kTopGainDb;  // one energy unit a 256-tick unit at -100 dBm
    static constexpr double kDetectDb = 6.0;
    static constexpr double kPreambleDb = 10.0;  // weaker starts are not searched for a preamble
    static constexpr double kEdgeDb = 10.0;
    static constexpr int kGrowBins = 3;  // a record's run may widen by this much and go on
    static constexpr double kPreambleWidthHz = 4e6;  // narrower signals carry no OFDM preamble
    static constexpr uint32_t kMaxDurUnits = 255;  // duration field, 256-tick units
    static constexpr uint64_t kDetectDelay = 160;  // ticks an 802.11 detector lags a burst's start and end
    static constexpr int kBins = 256;

    // What the gain records carry, in dB (8 bits).
    static int gainByte(const SceneDwell& dwell);

private:
    // One emission within the dwell at one frequency (a swept emission in steps).
    struct Burst {
        uint64_t on, off;           // absolute ticks, within the dwell
        double freqHz, bwHz, mw;
        const SceneEmitter* emitter;
        const EmitterSpectrum* spectrum;  // its measured spectrum, else flat over bwHz
        bool startsHere;            // the on-time begins at `on` (not cut by the dwell's start)
        int firstBin = 0;           // the bins it reaches from here on,
        uint32_t shareAt = 0;       // with its power's share in each at shares_[shareAt],
        uint32_t shareCount = 0;    // so many of them
        double within(double loHz, double hiHz) const;  // share of its power in [loHz, hiHz)
    };
    // Storage of the last dwell's bursts on this thread: a busy dwell's thousands of bursts would
    // otherwise take fresh pages every dwell.
    struct Spare {
        std::vector<Burst> bursts, sorted;
        std::vector<double> shares;
    };
    static Spare& spare();
    // How the chip's transform spreads a bin's power over its neighbours, offsets -n..n.
    static const std::vector<double>& leakage();
    // Each bin's power (mW) between two edges, and which burst gives most of it.
    struct Bins {
        std::vector<double> mw = std::vector<double>(kBins);
        std::vector<double> best = std::vector<double>(kBins);
        std::vector<int> dominant = std::vector<int>(kBins);
    };
    // Calls f(index) for each burst on from `from` to `to`, in index order.
    template <typename F>
    void covering(uint64_t from, uint64_t to, F&& f) const;
    static constexpr uint64_t kShortTicks = 4096;
    // A tick (from the dwell's start) and what it belongs to, sorted by tick.
    struct Key {
        uint64_t tick;
        size_t index;
    };
    void sortKeys(std::vector<Key>& keys) const;
    // In the order of their starts; of equal starts, as the scene lists them.
    void sortByStart();
    mutable std::vector<Key> keys_, keysSpare_;  // scratch of the sorts
    // The bursts' indices in the order of their ends.
    std::vector<size_t> byOff() const;
    // Edges of every burst, sorted and distinct, with the dwell's ends.
    std::vector<uint64_t> edges(const std::vector<size_t>& byOff) const;
    double inBandMw(uint64_t from, uint64_t to) const;
    uint8_t detectionBits(const Burst& b) const;

    const Scene& scene_;
    const SceneDwell& dwell_;
    std::vector<std::shared_ptr<const EmitterSpectrum>> spectra_;  // by emitter
    std::vector<Burst> bursts_;
    std::vector<double> shares_;  // of the bursts' bins, each shape's once
    std::vector<size_t> long_;                  // bursts longer than kShortTicks
    mutable std::vector<size_t> covering_;      // scratch of covering()
    double binW_, edge0_, noiseBinMw_;
    double frameS_;  // one transform frame of kBins samples
    uint64_t start_, end_;
};

}  // namespace platform
