#include "platform/card/ControllerWaveform.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

const int16_t ControllerWaveform::kSync[kSyncSteps] = {18601,  15927, 24094, 18601,  -13410, -9382,  18601,  -6,
                                                        -29490, -18601, 7515, 26145, 18601,  -10964, -18565, -18601,
                                                        -26858, -972,  18601, -10856, -10192, 18601,  -2351,  -22795};

ControllerWaveform::ControllerWaveform(double sampleRateHz, uint64_t seed) : fs_(sampleRateHz), seed_(seed) {}

void ControllerWaveform::startRun(int64_t firstSample) {
    if (firstSample != runStart_ || phaseAt_ == INT64_MIN) {
        runStart_ = firstSample;
        phaseAt_ = INT64_MIN;
    }
    packetSeed_ = seed_ ^ (static_cast<uint64_t>(firstSample) * 0x9E3779B97F4A7C15ull);
}

double ControllerWaveform::path(double t) const {
    if (t < 0)
        return 0;
    if (t < kPreambleS)
        return (static_cast<int64_t>(t * kBitRate) & 1) ? 1.0 : -1.0;
    const double u = (t - kPreambleS) * 2e6;
    if (u < kSyncSteps)
        return kSync[static_cast<int>(u)] / 29490.0;
    const uint64_t k = static_cast<uint64_t>((t - kPreambleS - kSyncSteps * 0.5e-6) * kBitRate);
    uint64_t v = packetSeed_ ^ ((k / 64) * 0xD1B54A32D192ED03ull);
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return ((v >> (k % 64)) & 1) ? 1.0 : -1.0;
}

int64_t ControllerWaveform::segment(double t) {
    // The pieces path() holds its value over, numbered as it finds them.
    if (t < 0)
        return -1;
    if (t < kPreambleS)
        return static_cast<int64_t>(t * kBitRate);
    const double u = (t - kPreambleS) * 2e6;
    if (u < kSyncSteps)
        return 100 + static_cast<int>(u);
    return 1000 + static_cast<int64_t>((t - kPreambleS - kSyncSteps * 0.5e-6) * kBitRate);
}

int64_t ControllerWaveform::segmentEnd(int64_t n, int64_t limit) const {
    auto at = [this](int64_t m) { return segment(double(m) / fs_); };
    const int64_t id = at(n);
    double endS;  // where the piece ends, seconds into the packet
    if (id < 0)
        endS = 0;
    else if (id < 100)
        endS = double(id + 1) / kBitRate;
    else if (id < 1000)
        endS = kPreambleS + double(id - 100 + 1) * 0.5e-6;
    else
        endS = kPreambleS + kSyncSteps * 0.5e-6 + double(id - 1000 + 1) / kBitRate;
    // From there, a sample either way until the reckoning agrees.
    int64_t m = std::max<int64_t>(n + 1, static_cast<int64_t>(std::ceil(endS * fs_)));
    while (m > n + 1 && at(m - 1) != id)
        --m;
    while (m < limit && at(m) == id)
        ++m;
    return std::min(m, limit);
}

void ControllerWaveform::add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) {
    const int64_t from = static_cast<int64_t>(index0 + first);
    if (from < runStart_)
        return;
    const double carrier = 2 * kPi * offsetHz / fs_, dev = 2 * kPi * kDeviationHz / fs_;
    if (phaseAt_ != from) {
        // The phase where the run starts: the carrier's in closed form (in cycles), the
        // deviation's summed piece by piece from the packet's start.
        double cycles = double(from - runStart_) * (offsetHz / fs_);
        cycles -= std::floor(cycles);
        double path = 0;
        for (int64_t n = 0; n < from - runStart_;) {
            const int64_t m = segmentEnd(n, from - runStart_);
            path += this->path(double(n) / fs_) * double(m - n);
            n = m;
        }
        phase_ = 2 * kPi * cycles + std::fmod(dev * path, 2 * kPi);
    }
    // The phasor turns by the carrier's step and the path's deviation; the path holds a value
    // for a bit (or a sync step) at a time, so its turn is worked out once a piece.
    const double cr = std::cos(carrier), ci = std::sin(carrier);
    double zr = std::cos(phase_), zi = std::sin(phase_);
    double lastPath = 2, tr = 1, ti = 0;  // the turn of the last path value (none yet)
    int64_t n = from - runStart_;
    for (uint32_t k = first; k < end;) {
        const int64_t m = segmentEnd(n, n + (end - k));
        const uint32_t stop = k + static_cast<uint32_t>(m - n);
        const double p = path(double(n) / fs_);
        if (p != lastPath) {
            lastPath = p;
            const double dr = std::cos(dev * p), di = std::sin(dev * p);
            tr = cr * dr - ci * di;
            ti = cr * di + ci * dr;
        }
        addTurning(i, q, k, stop, amplitude, zr, zi, tr, ti);
        toUnitCircle(zr, zi);
        k = stop;
        n = m;
    }
    phase_ = std::atan2(zi, zr);
    phaseAt_ = static_cast<int64_t>(index0 + end);
}

}  // namespace platform
