// The video sender's frame: field sync's broad and equalizing pulses among the line syncs, where
// the two interlaced fields put them, the colour burst on whole lines' back porches, and the phase
// a run that does not continue the last one starts with.

#include "platform/card/VideoWaveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace platform;

namespace {

constexpr double kFs = 20e6;

struct SyncRun {
    double startS, lengthS;
};

// The carrier's frequency from sample n - 1 to n.
double discriminated(const std::vector<double>& i, const std::vector<double>& q, size_t n) {
    const std::complex<double> a(i[n], q[n]), b(i[n - 1], q[n - 1]);
    return std::arg(a * std::conj(b)) * kFs / (2 * M_PI);
}

// The runs of samples whose discriminated frequency lies nearer the sync tip than blanking.
std::vector<SyncRun> syncRuns(const VideoWaveform& w, const std::vector<double>& i, const std::vector<double>& q) {
    const double cut = (w.hz(0) + w.hz(VideoFrame::kBlank)) / 2;
    std::vector<SyncRun> runs;
    size_t from = 0;
    bool in = false;
    for (size_t n = 1; n < i.size(); ++n) {
        const double hz = discriminated(i, q, n);
        if (hz < cut && !in)
            from = n, in = true;
        else if (hz >= cut && in) {
            runs.push_back({from / kFs, (n - from) / kFs});
            in = false;
        }
    }
    return runs;
}

TEST(VideoWaveformTest, EachFieldOpensWithItsFieldSyncAmongTheLineSyncs) {
    struct Case {
        double lineS;
        int lines, pulses;
    };
    for (const Case c : {Case{64e-6, 625, 5}, Case{63.5556e-6, 525, 6}}) {
        SCOPED_TRACE(c.lines);
        VideoWaveform w(kFs, c.lineS, 6e6);
        ASSERT_EQ(w.frame().lines(), c.lines);
        const size_t n = static_cast<size_t>(w.frame().frameS() * kFs) + 200;  // a frame and the next's first sync
        std::vector<double> i(n), q(n);
        w.add(i.data(), q.data(), 0, uint32_t(n), 0, 0, 1000);
        std::vector<double> broad, equalizing, line;
        for (const SyncRun& r : syncRuns(w, i, q)) {
            if (r.lengthS > c.lineS / 4)
                broad.push_back(r.startS);
            else if (std::abs(r.lengthS - VideoFrame::kEqualizingS) < 0.2e-6)
                equalizing.push_back(r.startS);
            else if (std::abs(r.lengthS - VideoFrame::kLineSyncS) < 0.2e-6)
                line.push_back(r.startS);
            else
                ADD_FAILURE() << "a sync of " << r.lengthS * 1e6 << " us at " << r.startS * 1e6 << " us";
        }
        // Each field's broad pulses half a line apart, the second field's half a frame after the first's.
        ASSERT_EQ(broad.size(), size_t(2 * c.pulses));
        for (int k = 0; k < c.pulses; ++k) {
            EXPECT_NEAR(broad[k] - broad[0], k * c.lineS / 2, 0.2e-6);
            EXPECT_NEAR(broad[c.pulses + k] - broad[k], c.lines * c.lineS / 2, 0.2e-6);
        }
        EXPECT_EQ(equalizing.size(), size_t(4 * c.pulses));
        // The rest are line syncs, a line apart: every line less the vertical intervals' three
        // half-line trains per field.
        EXPECT_EQ(line.size(), size_t(c.lines - 3 * c.pulses));
        for (size_t k = 1; k < line.size(); ++k) {
            const double lines = (line[k] - line[k - 1]) / c.lineS;
            EXPECT_NEAR(lines, std::round(lines), 0.01) << "line sync " << k;
        }
    }
}

TEST(VideoWaveformTest, EveryWholeLineCarriesItsColourBurstOnTheBackPorch) {
    // Per line sync: the swing of the discriminated frequency at the standard's subcarrier over
    // where its burst belongs, and the largest step off blanking on the rest of the back porch.
    struct Case {
        double lineS, subcarrierHz, startS;
        int cycles;
    };
    for (const Case c : {Case{64e-6, 4.43361875e6, 5.6e-6, 10}, Case{63.5556e-6, 3.579545e6, 5.3e-6, 9}}) {
        SCOPED_TRACE(c.cycles);
        VideoWaveform w(kFs, c.lineS, 16e6, 5);  // +-2 MHz
        const size_t n = static_cast<size_t>(w.frame().frameS() * kFs) + 200;
        std::vector<double> i(n), q(n);
        w.add(i.data(), q.data(), 0, uint32_t(n), 0, 0, 1000);
        const double blank = w.hz(VideoFrame::kBlank);
        // The swing's peak: kBurstAmplitude of the 4 MHz sync-to-white swing, less what a
        // sample-long discriminator smooths away of it.
        const double x = M_PI * c.subcarrierHz / kFs, expected = 0.15 * 4e6 * std::sin(x) / x;
        const std::vector<SyncRun> runs = syncRuns(w, i, q);
        int bursts = 0, none = 0;
        for (size_t k = 0; k + 1 < runs.size(); ++k) {
            if (std::abs(runs[k].lengthS - VideoFrame::kLineSyncS) > 0.2e-6)
                continue;
            const bool wholeLine = std::abs(runs[k + 1].startS - runs[k].startS - c.lineS) < 0.2e-6;
            const double t0 = runs[k].startS + c.startS, t1 = t0 + c.cycles / c.subcarrierHz;
            std::complex<double> swing = 0;
            int in = 0;
            double offPorch = 0;
            for (size_t m = size_t((runs[k].startS + 5e-6) * kFs); m < size_t((runs[k].startS + 10e-6) * kFs); ++m) {
                const double t = (m - 0.5) / kFs, d = discriminated(i, q, m) - blank;  // mid-way between the samples
                if (t > t0 + 0.1e-6 && t < t1 - 0.1e-6) {
                    swing += d * std::polar(1.0, -2 * M_PI * c.subcarrierHz * (t - t0));
                    ++in;
                } else if (t < t0 - 0.1e-6 || t > t1 + 0.1e-6) {
                    offPorch = std::max(offPorch, std::abs(d));
                }
            }
            const double peak = 2 * std::abs(swing) / in;
            EXPECT_LT(offPorch, 20e3) << "line at " << runs[k].startS * 1e6 << " us";
            if (wholeLine) {
                ++bursts;
                EXPECT_NEAR(peak, expected, 0.1 * expected) << "line at " << runs[k].startS * 1e6 << " us";
            } else {
                ++none;
                EXPECT_LT(peak, 0.05 * expected) << "line at " << runs[k].startS * 1e6 << " us";
            }
        }
        // A line sync before a vertical interval's pulse starts a half line: no burst there.
        EXPECT_GT(bursts, w.frame().lines() - 30);
        EXPECT_GT(none, 0);
    }
}

TEST(VideoWaveformTest, ARunThatDoesNotContinueTheLastStartsWithTheSamePhase) {
    // The frame rendered in one run, and again in runs that each start afresh (with a fresh
    // generator, so the closed form decides), among them runs starting in field sync, across the
    // frame's end and a whole frame later.
    const size_t n = 4000;
    for (const uint64_t at : {uint64_t(0), uint64_t(1000), uint64_t(400000), uint64_t(800000 - 2000), uint64_t(3 * 800000 + 6250)}) {
        SCOPED_TRACE(at);
        std::vector<double> i1(n), q1(n), i2(n), q2(n);
        VideoWaveform whole(kFs, 64e-6, 6e6);
        whole.add(i1.data(), q1.data(), 0, uint32_t(n), at, 1e6, 1000);
        for (uint32_t from = 0; from < n; from += 997) {
            VideoWaveform fresh(kFs, 64e-6, 6e6);
            fresh.add(i2.data(), q2.data(), from, std::min<uint32_t>(from + 997, n), at, 1e6, 1000);
        }
        double worst = 0;
        for (size_t k = 0; k < n; ++k)
            worst = std::max(worst, std::abs(std::complex<double>(i1[k] - i2[k], q1[k] - q2[k])));
        EXPECT_LT(worst, 1000 * 0.02);  // about a degree
    }
}

}  // namespace

namespace {

TEST(VideoWaveformTest, ACarrierBeyondTheReceiversFilterIsNotFoldedIntoTheBand) {
    // A 16 MHz sender (carrier within +-2 MHz of its centre) 12 MHz off a 20 Msample/s dwell: its
    // carrier lies beyond the 9 MHz the filter passes all the time, 9.5 MHz off only part of it.
    struct Case {
        double offsetHz, leastShare, mostShare;  // of the samples that carry it
    } cases[] = {{12e6, 0, 0}, {-12e6, 0, 0}, {9.5e6, 0.05, 0.95}, {5e6, 1, 1}};
    for (const Case& c : cases) {
        VideoWaveform w(kFs, 64e-6, 16e6, 3);
        const size_t n = 200000;  // 10 ms: lines of every level
        std::vector<double> i(n), q(n);
        w.add(i.data(), q.data(), 0, uint32_t(n), 0, c.offsetHz, 1000);
        size_t carried = 0;
        for (size_t k = 0; k < n; ++k)
            carried += std::hypot(i[k], q[k]) > 500;
        const double share = double(carried) / n;
        EXPECT_GE(share, c.leastShare) << c.offsetHz;
        EXPECT_LE(share, c.mostShare) << c.offsetHz;
    }
}

}  // namespace
