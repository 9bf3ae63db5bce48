#pragma once

#include "platform/card/SceneRandom.h"
#include "platform/card/SceneRenderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// The statistics records of one dwell, drawn from their distributions rather than FFT by FFT.
// Each emitter's on-times and spectral shape are worked out once a dwell; within a record a bin
// then sees a few power mixes, each for a number of FFTs. A record's fluctuating power in a bin is
// one gamma variate matched to the mean and variance of what it sums; the dwell's total of each
// bin is one gamma, shared out among the records by their variates, so how the dwell is cut into
// records leaves its totals alone. Duty counts are binomial and maxima the largest of n
// exponentials, both per power mix. A bin seeing more mixes in a record than it keeps folds the
// extra ones into the closest. FFTs that may clip at full scale, and range thresholds the powers
// may or may not reach, are still drawn one FFT at a time.
class StatisticsRenderer {
public:
    StatisticsRenderer(const Scene& scene, const SceneDwell& dwell);
    ~StatisticsRenderer();
    StatisticsRenderer(const StatisticsRenderer&) = delete;
    StatisticsRenderer& operator=(const StatisticsRenderer&) = delete;
    std::vector<uint32_t> render(uint32_t* numFft);

private:
    static constexpr int kBins = SceneRenderer::kBins;
    static constexpr int kSlots = 4;  // power mixes a bin keeps apart in a record

    struct Shape {  // an emitter's power in bins first, first + 1, ...
        int first = 0;
        std::vector<double> mw;
        bool steady = false;  // a carrier: its power does not fluctuate from FFT to FFT
    };
    struct Piece {  // an emitter on at one frequency for FFTs first .. end-1
        uint32_t first, end;
        const Shape* shape;
    };
    struct Record {
        uint32_t n;          // FFTs
        int reduction;       // AGC gain reduction, quarter decibels
        double chipPerMw;    // chip power of 1 mW at the record's gain
    };
    struct Mix {  // FFTs of a record in which a bin sees one power mix (or, in a busy bin, several alike)
        double signal;  // the first one's signal power, mW: the same again joins it
        bool steady;
        uint32_t count;
        uint32_t own;        // FFTs of the first one's power
        double fl, fl2, st;  // summed over its FFTs: fluctuating mean power, its square, steady power (mW)
        double folded;       // FFTs of the others expected over the detector
    };
    struct Mixes {
        Mix mix[kSlots];
        int used;
        uint32_t covered;  // FFTs with some signal
    };
    struct Acc {  // a record's figures of a bin
        double sum;         // chip power summed, before rounding
        double variance;    // what the rounding adds to it
        uint64_t exactSum;  // FFTs drawn one by one, already rounded and clipped
        uint32_t duty;
        double maxMw;
        double part;  // its share of the bin's fluctuating total over the dwell (mW, a gamma variate)
    };
    struct MaxCandidate {  // a mix whose largest power is still to be drawn
        double st, fl;  // steady and fluctuating mean power, mW
        uint32_t count;
        double likely;  // where its largest power lies, give or take: the order they are drawn in
    };
    struct RangeGroup {  // bins of a range alike in one segment
        double fluctuating;  // chip power mean of the fluctuating part
        double steady;       // chip power of a carrier
        uint32_t bins;
    };
    struct RangeAcc {
        uint32_t duty;
        double sum;
        uint32_t always;  // FFTs surely over the threshold, their sum taken from the bins' sums
    };
    struct Range {
        int lo, hi;
        double threshold;  // chip power at full gain
        std::vector<RangeGroup> groups;
    };

    Shape shapeAt(const SceneEmitter& e, double hz) const;
    int agcReduction() const;
    void planEmitters(double t0, uint32_t total);
    void gatherRecord(uint32_t index, uint32_t done);
    void addSegment(uint32_t record, uint32_t length, std::vector<int>& active, int lo, int hi);
    void addToBin(int b, double signal, bool steady, uint32_t count);
    double detectorChance(double steady, double fluctuating);
    void drawRecordBin(uint32_t record, int b);
    void drawBin(int b);
    static double logBound(uint32_t n);
    void evaluateRange(size_t k, RangeAcc& acc, const Record& rec, uint32_t length);
    double ditherVariance(double fluctuating, double steady);

    const Scene& scene_;
    const SceneDwell& dwell_;
    SceneRandom random_;
    SceneRandom totals_;  // the dwell's totals alone, drawn in a fixed order
    double fftSeconds_, binW_, edge0_, noiseMw_, scale_, detectMw_;
    std::vector<std::unique_ptr<Shape>> shapes_;
    std::vector<Piece> pieces_;
    std::vector<Record> records_;
    Mixes mixes_[kBins];  // of the record being gathered
    // Each bin's fluctuating power over the dwell (sum and sum of squares, mW) and its records' parts.
    double binFl_[kBins] = {}, binFl2_[kBins] = {}, binParts_[kBins] = {};
    std::vector<Acc> acc_;  // record x bin
    std::vector<Range> ranges_;
    std::vector<RangeAcc> rangeAcc_;  // record x range
    std::vector<std::vector<int>> rangesOfBin_;
    // Of the record being gathered: each bin's emitters on, their power (kept from one segment to
    // the next where no emitter of the bin starts or stops) and the slot its last mix went to.
    int cover_[kBins];
    uint32_t pending_[kBins];  // FFTs of its present mix not yet added
    double segSignal_[kBins];
    bool segSteady_[kBins];
    int lastMix_[kBins];
    double lastSignal_[kBins];
    bool lastSteady_[kBins];
    uint32_t segMark_[kBins] = {};
    uint32_t segStamp_ = 0;
    std::vector<int> touched_;
    double memoA_ = -1, memoC_ = -1, memoV_ = 0;
    struct Chance {  // a mix's chance of crossing the detector
        double over = -1, fl = -1, chance = 0;
    };
    static constexpr int kChanceBits = 7;
    Chance chances_[1 << kChanceBits];
};

}  // namespace platform
