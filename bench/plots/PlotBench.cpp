/*
 * Times repaints of a plot window fed with made-up spectrum sweeps and, as a reference, of a bare
 * chart given the same values. The window asks a small stub environment for its band and streams;
 * the streams it opens are remembered there, so that each sweep can write new values into them,
 * tell the window to update each trace, run its timer tick and render it to an image. No receiver,
 * thread or real timer takes part, so the work per iteration is set by the loop alone. Two of the
 * benchmarks also report how much the heap grew.
 */
#include "kestrane/src/plots/CPlotWndPvF.h"

#include "platform/chart/ChartWidget.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace plots;
using namespace platform::chart;

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 520;
constexpr int kPoints = 1024;
constexpr int kTraces = 3;
constexpr std::int64_t kStart = 2400000000;
constexpr std::int64_t kSpan = 83500000;

// The values of sweep n of trace t: noise, a Wi-Fi burst that wanders a little, the oven.
void fill(std::vector<float>& v, int n, int t) {
    v.resize(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        // The burst's centre moves with n % 7 from point 147 to 153, so successive sweeps differ.
        // Noise adds 0 to about 5.94, so the oven's top at point 637 lies between -50 and about
        // -44, above the burst's -65 to about -59.
        const double wifi = std::exp(-std::pow((k - 147 - (n % 7)) / 60.0, 2)) * 40;
        const double oven = std::exp(-std::pow((k - 637) / 25.0, 2)) * 55;
        const double noise = ((k * 7919 + n * 104729 + t * 31) % 97) / 97.0 * 6;
        v[static_cast<std::size_t>(k)] = static_cast<float>(-105 + noise + wifi + oven);
    }
}

class Bands : public GraphBands {
public:
    Bands() {
        band.id = L"2.4";
        band.startHz = kStart;
        band.endHz = kStart + kSpan;
        // Whole-number division: 83500000 / 1024 gives 81542 Hz.
        band.resBwHz = kSpan / kPoints;
        band.monitored = true;
        for (int c = 1; c <= 13; ++c) {
            GraphChannel ch;
            ch.name = L"Channel " + std::to_wstring(c);
            ch.shortName = std::to_wstring(c);
            // Channel 1 runs from 2401 to 2423 MHz and channel 13 from 2461 to 2483 MHz, so
            // neighbours overlap and all 13 fit below the band's end at 2483.5 MHz.
            ch.startHz = 2401000000LL + 5000000LL * (c - 1);
            ch.stopHz = ch.startHz + 22000000;
            wifi.push_back(ch);
        }
    }
    bool CurrentBand(GraphBand& out) const override { return out = band, true; }
    // The id is ignored: whatever band is asked for, the answer is this one.
    bool FindBand(const std::wstring&, GraphBand& out) const override { return out = band, true; }
    bool IsMonitored(const std::wstring&) const override { return true; }
    std::int32_t GetBandRuntimeId(const std::wstring&) const override { return 0; }
    std::vector<GraphChannel> FindChannelSet(const std::wstring& id) const override {
        return id == L"wifi" ? wifi : std::vector<GraphChannel>{};
    }
    bool FindChannelAt(double, GraphChannel&) const override { return false; }

    GraphBand band;
    std::vector<GraphChannel> wifi;
};

// A stream that serves whatever the benchmark last put in it.
class Stream : public PvfPlotStream {
public:
    explicit Stream(PvfRequest r) : request_(r) {}
    void close() override {}
    int getCount() override { return 1; }
    PvfRequest getRequest() override { return request_; }
    int getLatestSweep(SoftSweep& out) override {
        // The count is set before the values, and follows the current size of the vector. Before
        // the first fill() that is 0, and 0 is also what the call returns.
        out.SetCount(static_cast<std::uint32_t>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            out.setValueAt(static_cast<std::uint32_t>(i), values[i]);
        return static_cast<int>(values.size());
    }
    void resume() override {}
    std::vector<float> values;

private:
    PvfRequest request_;
};

class Environment : public GraphEnvironment {
public:
    const GraphBands* Bands() const override { return &bands; }
    // The window under test shows no real-time FFT plot, so there is no buffer to give.
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t, std::int64_t, std::int64_t, int,
                                           std::shared_ptr<NotificationCallback>) override {
        return nullptr;
    }
    std::unique_ptr<PvfPlotStream> CreatePvfPlotBuffer(const PvfRequest& r,
                                                       std::shared_ptr<NotificationCallback>) override {
        // The callback is dropped, so the stream cannot announce a sweep itself; Plot::sweep()
        // calls UpdateTrace() instead. The raw pointer is noted before ownership passes to the
        // caller.
        auto stream = std::make_unique<Stream>(r);
        streams.push_back(stream.get());
        return stream;
    }
    ::Bands bands;
    // Entries are only added, so a pointer stays here even after its stream is destroyed.
    // Plot::sweep() therefore touches the last kTraces entries alone.
    std::vector<Stream*> streams; // owned by the window
};

// The graph window as a person would set it up: three traces, a marker with a delta marker on the
// strongest peaks, the Wi-Fi channel overlay with channel power of trace 1.
class Plot {
public:
    // By the end of the constructor the window must have opened at least kTraces streams, the last
    // ones in trace order, because sweep() finds them by position.
    Plot() : window_(env_) {
        window_.Create();
        window_.resize(kWidth, kHeight);
        CPlotSettingsPvF& s = window_.PvfSettings();
        s.SetAutoCouple(false);
        s.SetRBW(kSpan / kPoints);
        s.SetRefLevel(-30);
        s.SetMarkerOn(true);
        s.SetMarkerType(1);
        // The marker sits on the oven's centre: 637 * 81542 Hz above the start is 2451.94 MHz. The
        // delta marker's 147 * 81542 Hz gives 2411.99 MHz, the burst's centre when n % 7 is 0.
        s.SetMarkerValue(kStart + 637 * (kSpan / kPoints));
        s.SetMarkerRValue(kStart + 147 * (kSpan / kPoints));
        s.SetChannelIdentifier(L"wifi");
        s.SetChannelPowerTraceIndex(0);
        s.GetTraceSettings(0)->SetTraceType(1);
        s.GetTraceSettings(1)->SetTraceType(0);
        s.GetTraceSettings(2)->SetTraceType(2);
        for (int row = 0; row < kTraces; ++row)
            s.GetTraceSettings(row)->SetOn(true);
        window_.ExecuteCommand(cmd::kScaleChanged, 0);
        window_.ExecuteCommand(cmd::kRestartAll, 0);
        window_.ExecuteCommand(cmd::kMarkerOn, 0);
    }

    // One sweep into every trace, the update tick, and a full repaint of the window.
    void sweep(int n, QImage& frame) {
        for (int row = 0; row < kTraces; ++row) {
            // Counted from the end: with 3 streams row 0 uses entry 0, with 6 it uses entry 3. The
            // values must be in place before UpdateTrace() has the window read them.
            fill(env_.streams[static_cast<std::size_t>(env_.streams.size() - kTraces + row)]->values, n, row);
            window_.UpdateTrace(row);
        }
        window_.TickUpdateTimer();
        window_.render(&frame);
    }

private:
    // Declared before window_, so it is built first and destroyed last; the window is constructed
    // on it and owns streams made by it.
    Environment env_;
    CPlotWndPvF window_;
};

// glibc's count of bytes in allocated blocks. Blocks large enough to be served by mmap are counted
// in another field and do not show here.
std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_PlotWindowRepaint(benchmark::State& state) {
    Plot plot;
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    int n = 0;
    // Twenty untimed repaints let first-use allocations happen before the heap is measured.
    for (int i = 0; i < 20; ++i)
        plot.sweep(n++, frame);
    const std::size_t before = heapInUse();
    for (auto _ : state) {
        plot.sweep(n++, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["repaints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Both readings become double before the subtraction, since a heap that shrank would wrap
    // around in size_t. The figure is the total over all iterations, not per repaint.
    state.counters["heap_growth_bytes"] = static_cast<double>(heapInUse()) - static_cast<double>(before);
}
BENCHMARK(BM_PlotWindowRepaint)->Unit(benchmark::kMicrosecond);

// Ten minutes of sweeps at four a second: the window's heap must not grow with them.
void BM_TenMinutesOfSweeps(benchmark::State& state) {
    Plot plot;
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    int n = 0;
    for (int i = 0; i < 20; ++i)
        plot.sweep(n++, frame);
    // CTest runs a few only (KESTRANE_PLOT_BENCH_SWEEPS), so the test build stays quick.
    const char* limit = std::getenv("KESTRANE_PLOT_BENCH_SWEEPS");
    // Unset or empty gives 600 s * 4 = 2400 sweeps. Text that is not a number gives 0 from atoi,
    // and then no sweep is timed.
    const int sweeps = limit && *limit ? std::atoi(limit) : 600 * 4;
    const std::size_t before = heapInUse();
    for (auto _ : state)
        for (int i = 0; i < sweeps; ++i)
            plot.sweep(n++, frame);
    state.counters["heap_growth_bytes"] = static_cast<double>(heapInUse()) - static_cast<double>(before);
}
// One iteration is the whole run, so the reported time covers all its sweeps.
BENCHMARK(BM_TenMinutesOfSweeps)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: the bare chart with the same three traces, no window, markers or overlay.
void BM_BareChartRepaint(benchmark::State& state) {
    ChartWidget chart;
    chart.resize(kWidth, kHeight);
    ChartModel& m = chart.model();
    m.setBackgroundColour(Colour::fromRgb(0, 0, 0));
    m.axis(AxisId::X).setMinimum(kStart);
    m.axis(AxisId::X).setMaximum(kStart + kSpan);
    m.axis(AxisId::Value).setMinimum(-130);
    m.axis(AxisId::Value).setMaximum(-30);
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<float> v;
    int n = 0;
    for (auto _ : state) {
        // Both data sets are refilled in each iteration and fill() is timed, as it is in the
        // window's benchmark, so the two times can be compared.
        m.openDataSet(DataSet::Values, kTraces, kPoints);
        m.openDataSet(DataSet::XValues, kTraces, kPoints);
        for (int t = 0; t < kTraces; ++t) {
            fill(v, n, t);
            for (int k = 0; k < kPoints; ++k) {
                // Each value is placed at the middle of its step. The 0.5 makes this
                // floating-point arithmetic, so nothing is cut off: point 0 lies about 40771.5 Hz
                // above the start.
                m.setXValue(t, k, kStart + (k + 0.5) * kSpan / kPoints);
                m.setValue(t, k, v[static_cast<std::size_t>(k)]);
            }
        }
        m.closeDataSet(kCloseXValues);
        m.closeDataSet(kCloseValues);
        ++n;
        QPainter painter(&frame);
        chart.renderChart(painter, QRect(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["repaints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareChartRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. A value the caller has set is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
