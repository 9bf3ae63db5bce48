#include "sensor/pwa/jam/src/SweepDetector.h"

#include "sensor/src/dsp/FftPlan.h"
#include "sensor/src/dsp/dsplippfft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;
// A product of `group` unit samples at most, scaled to this many steps of the fixed-point transform.
constexpr float kFullScale = 32000;
// A bin of noise alone stands over the threshold this rarely.
constexpr double kBinFalseAlarm = 1e-7;

// The two stages: short lag for fast sweeps (a pass of a few hundred samples), a long lag with
// products summed in eights for slow ones (a pass of tens of thousands). Their rates overlap.
constexpr double kFastLo = 7e-4, kFastHi = 0.09, kSlowLo = 1.6e-5, kSlowHi = 1e-3;
// Share of a crossing of the band (or of the stretch, when a crossing is longer) a pass must span.
constexpr double kFullPass = 0.7;

// Where the sum of k bins of unit-mean noise stands over the threshold with the probability above.
double gammaThreshold(int k)
{
    auto tail = [k](double x) {
        double term = 1, sum = 1;
        for (int i = 1; i < k; i++) {
            term *= x / i;
            sum += term;
        }
        return std::exp(-x) * sum;
    };
    double lo = 0, hi = 200;
    for (int i = 0; i < 60; i++) {
        const double mid = (lo + hi) / 2;
        (tail(mid) > kBinFalseAlarm ? lo : hi) = mid;
    }
    return hi;
}

// Sums of the pairs of n values of src into dst.
void halve(const float* __restrict src, float* __restrict dst, int32_t n)
{
    for (int32_t k = 0; k < n / 2; k++)
        dst[k] = src[2 * k] + src[2 * k + 1];
}

// The products u[n + lag] x conj(u[n]) for n below m x group, summed in groups (a power of two
// in size) pair by pair: into the first m values of c. c and spare each hold m x group values.
void products(const float* __restrict ur, const float* __restrict ui, int32_t lag, int32_t group, int32_t m,
              float* cr, float* ci, float* spareR, float* spareI)
{
    int32_t halvings = 0;
    while ((1 << halvings) < group)
        halvings++;
    // Products into whichever pair of buffers makes the last halving end in c.
    float* r = halvings % 2 ? spareR : cr;
    float* i = halvings % 2 ? spareI : ci;
    float* nextR = halvings % 2 ? cr : spareR;
    float* nextI = halvings % 2 ? ci : spareI;
    int32_t count = m * group;
    for (int32_t n = 0; n < count; n++) {
        r[n] = ur[n + lag] * ur[n] + ui[n + lag] * ui[n];
        i[n] = ui[n + lag] * ur[n] - ur[n + lag] * ui[n];
    }
    for (; count > m; count /= 2) {
        halve(r, nextR, count);
        halve(i, nextI, count);
        std::swap(r, nextR);
        std::swap(i, nextI);
    }
}

}  // namespace

SweepDetector::Split::Split(int32_t count)
    : n(count), re(std::make_unique_for_overwrite<float[]>(size_t(count))), im(std::make_unique_for_overwrite<float[]>(size_t(count)))
{
}

SweepDetector::SweepDetector() : window_(kPoints)
{
    std::vector<int16_t> twiddle(4 * size_t(kPoints)), swap(static_cast<size_t>(kPoints));
    dspl_fft_t table{};
    table.Twiddle = twiddle.data();
    table.Swap = swap.data();
    dspl_FftInit(&table, kPoints);
    fft_ = table.Plan;
    for (int32_t k = 0; k < kPoints; k++)
        window_[size_t(k)] = float(0.5 - 0.5 * std::cos(2 * kPi * (k + 0.5) / kPoints));
    for (int32_t k = 1; k <= kMaxTransforms; k++)
        threshold_[size_t(k - 1)] = gammaThreshold(k);
}

std::vector<double> SweepDetector::spectrum(const Split& c, int32_t transforms, int32_t group) const
{
    std::vector<double> power(static_cast<size_t>(kPoints), 0.0);
    std::vector<int16_t> re(static_cast<size_t>(kPoints)), im(static_cast<size_t>(kPoints));
    const float scale = kFullScale / float(group);
    for (int32_t t = 0; t < transforms; t++) {
        const float* cr = c.re.get() + size_t(t) * kPoints;
        const float* ci = c.im.get() + size_t(t) * kPoints;
        for (int32_t k = 0; k < kPoints; k++) {
            const float w = window_[size_t(k)] * scale, r = cr[k] * w, i = ci[k] * w;
            re[size_t(k)] = int16_t(r + (r < 0 ? -0.5f : 0.5f));
            im[size_t(k)] = int16_t(i + (i < 0 ? -0.5f : 0.5f));
        }
        fft_->transform(re.data(), im.data());
        for (int32_t k = 0; k < kPoints; k++)
            power[size_t(k)] += double(re[size_t(k)]) * re[size_t(k)] + double(im[size_t(k)]) * im[size_t(k)];
    }
    // Back to the power of the unscaled products' transform (the fixed-point one divides by kPoints).
    const double back = double(kPoints) / scale;
    for (double& p : power)
        p *= back * back;
    return power;
}

namespace {

// The strongest bin of [lo, hi] and of its mirror [-hi, -lo], with the place of the line between
// bins (from the parabola through it and its neighbours) and the median of the bins searched.
struct Line {
    int32_t peak = 0;
    double bin = 0;     // signed, fractional
    double median = 0;
};

Line strongest(const std::vector<double>& power, int32_t lo, int32_t hi)
{
    const int32_t n = int32_t(power.size());
    Line l;
    l.peak = lo;
    std::vector<double> searched;
    searched.reserve(2 * size_t(hi - lo + 1));
    for (int32_t k = lo; k <= hi; k++)
        for (const int32_t bin : {k, n - k}) {
            searched.push_back(power[size_t(bin)]);
            if (power[size_t(bin)] > power[size_t(l.peak)])
                l.peak = bin;
        }
    auto mid = searched.begin() + std::ptrdiff_t(searched.size() / 2);
    std::nth_element(searched.begin(), mid, searched.end());
    l.median = *mid;
    const double left = power[size_t((l.peak + n - 1) % n)], right = power[size_t((l.peak + 1) % n)];
    const double bend = left - 2 * power[size_t(l.peak)] + right;
    l.bin = (l.peak < n / 2 ? l.peak : l.peak - n) + (bend < 0 ? std::clamp(0.5 * (left - right) / bend, -0.5, 0.5) : 0.0);
    return l;
}

}  // namespace

SweepDetector::Finding SweepDetector::search(const Split& u, const Stage& s) const
{
    // The second look takes its products half as far again apart, and one sample more.
    const int32_t lag2 = s.lag + s.lag / 2 + 1;
    const int32_t transforms = std::min(kMaxTransforms, (u.n - lag2) / (kPoints * s.group));
    Finding f;
    if (transforms < 1)
        return f;
    const int32_t m = transforms * kPoints;
    // Bins of the stage's rates, both directions of sweep: the line turns at rate x lag x group
    // cycles per product.
    const double scale = double(s.lag) * s.group * kPoints;
    const int32_t lo = std::max<int32_t>(1, int32_t(std::ceil(s.lo * scale))), hi = std::min<int32_t>(kPoints / 2 - 1, int32_t(s.hi * scale));
    if (hi <= lo)
        return f;
    // m x group stays under u.n, which find() keeps to kSamples.
    static thread_local Split c(kSamples), spare(kSamples);
    c.n = spare.n = m * s.group;
    products(u.re.get(), u.im.get(), s.lag, s.group, m, c.re.get(), c.im.get(), spare.re.get(), spare.im.get());
    const std::vector<double> power = spectrum(c, transforms, s.group);
    const Line line = strongest(power, lo, hi);
    // One transform's bin of noise from the median of a sum of `transforms` of them.
    const double K = transforms, unit = line.median / (K - 1.0 / 3 + 0.02 / K);
    if (unit <= 0)
        return f;
    const double ratio = power[size_t(line.peak)] / unit, threshold = threshold_[size_t(transforms - 1)];
    f.level = ratio / K;
    f.rate = line.bin / scale;
    if (ratio <= threshold)
        return f;
    // A sweep's products turn in proportion to their lag; a beat of steady signals in the band
    // (two carriers, the lines of an FM carrier's modulation) turns alike at every lag. A
    // periodic sweep's line is a comb of its period's lines under an envelope a pass wide
    // (half a lobe: line / lag bins); at the second lag the envelope moves by lag2 / lag and must
    // stand there with much of its power, and leave its first place.
    Split& c2 = c;
    products(u.re.get(), u.im.get(), lag2, s.group, m, c2.re.get(), c2.im.get(), spare.re.get(), spare.im.get());
    const std::vector<double> power2 = spectrum(c2, transforms, s.group);
    const int32_t half = std::max<int32_t>(1, int32_t(std::lround(std::abs(line.bin) / (2 * s.lag))));
    auto around = [half](const std::vector<double>& p, double place, double* centroid) {
        const int32_t n = int32_t(p.size()), c = int32_t(std::lround(place));
        double sum = 0, moment = 0;
        for (int32_t k = c - half; k <= c + half; k++) {
            const double v = p[size_t(((k % n) + n) % n)];
            sum += v;
            moment += v * k;
        }
        if (centroid)
            *centroid = sum > 0 ? moment / sum : place;
        return sum;
    };
    double centre = line.bin;
    const double first = around(power, line.bin, &centre);
    f.rate = centre / scale;
    double expect = centre * lag2 / s.lag;
    expect -= kPoints * std::floor(expect / kPoints + 0.5);  // the products' turn wraps
    const double moved = around(power2, expect, nullptr), stayed = around(power2, line.bin, nullptr);
    if (moved < first / 4 || stayed > moved / 4)
        return f;
    // Within a pass the products, turned back at the line's rate, hold one phase: their sums
    // over a quarter of a crossing stand over the noise while the sweep is in the band, at that
    // phase. A swept carrier crosses the whole band; a chirped pulse or a ramp of FM video starts
    // and ends inside it.
    const double crossing = 1 / std::abs(f.rate) / s.group;  // products a crossing of the band takes
    const double span = std::min(crossing, double(m));
    const int32_t w = std::clamp(int32_t(span / 4), 4, m / 4), h = std::max(w / 4, 1);
    // Sums of the turned-back products from the first, so that each window's is a difference.
    static thread_local std::vector<std::complex<double>> from;
    from.assign(static_cast<size_t>(m) + 1, {});
    const double tr = std::cos(2 * kPi * expect / kPoints), ti = -std::sin(2 * kPi * expect / kPoints);
    double cr = 1, ci = 0;
    for (int32_t k = 0; k < m; k++) {
        if (k % 1024 == 0) {  // the turning phasor afresh, before its rounding adds up
            const double a = -2 * kPi * std::fmod(expect * k / kPoints, 1.0);
            cr = std::cos(a);
            ci = std::sin(a);
        }
        const double vr = c2.re[size_t(k)], vi = c2.im[size_t(k)];
        from[size_t(k) + 1] = from[size_t(k)] + std::complex<double>(vr * cr - vi * ci, vr * ci + vi * cr);
        const double r = cr * tr - ci * ti;
        ci = cr * ti + ci * tr;
        cr = r;
    }
    static thread_local std::vector<std::complex<double>> sums;
    sums.clear();
    for (int32_t j = 0; int64_t(j) * h + w <= m; j++)
        sums.push_back(from[size_t(j * h + w)] - from[size_t(j * h)]);
    // A window is in a pass when it holds at least half as much of it as the best one does.
    double top = 0;
    for (const std::complex<double>& v : sums)
        top = std::max(top, std::norm(v));
    const double on = std::max(4.0 * w * s.group, top / 4);  // a sum of w groups of unit products: w x group
    int32_t run = 0, longest = 0;
    std::complex<double> last = 0;
    for (const std::complex<double>& v : sums) {
        // Each window keeps the last one's phase within an eighth of a turn.
        run = std::norm(v) > on ? (run > 0 && std::abs(std::arg(v * std::conj(last))) < kPi / 4 ? run + 1 : 1) : 0;
        last = v;
        longest = std::max(longest, run);
    }
    // A run of windows reaches a window's width past its last start; its end windows stand over
    // the threshold with half of themselves in the pass, so the pass spans the starts and a
    // window's width less two halves of it: (longest - 1) x h + w / 2 (w = 4h).
    f.passShare = longest > 1 ? (longest + 1) * h / span : 0;
    f.swept = f.passShare >= kFullPass;
    return f;
}

bool SweepDetector::holdsAPass(double rate, double period)
{
    if (!(std::abs(rate) > 0))
        return false;
    // The slow stage's products span kPoints groups of eight; a pass must cover kFullPass of a
    // crossing or of that span.
    const double pass = kFullPass * std::min(1 / std::abs(rate), 8.0 * kPoints);
    return period + pass <= kSamples;
}

SweepDetector::Finding SweepDetector::find(const uint32_t* words, int32_t n) const
{
    n = std::min(n, kSamples);
    if (!words || n < kPoints)
        return Finding{};
    static thread_local Split u(kSamples);
    u.n = n;
    for (int32_t k = 0; k < n; k++) {
        const float i = float(int16_t(words[k] & 0xFFFF)), q = float(int16_t(words[k] >> 16));
        const float m = std::sqrt(i * i + q * q), inverse = m > 0 ? 1 / m : 0;
        u.re[size_t(k)] = i * inverse;
        u.im[size_t(k)] = q * inverse;
    }
    const Finding fast = search(u, Stage{4, 1, kFastLo, kFastHi});
    if (fast.swept)
        return fast;
    const Finding slow = search(u, Stage{32, 8, kSlowLo, kSlowHi});
    return slow.swept || slow.level > fast.level ? slow : fast;
}
