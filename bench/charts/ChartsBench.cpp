// Full redraws of the statistics charts: 40 selected channels, 12 device categories, every
// category on every channel; the time charts with four full rows. Each chart window is refilled
// from its buffers and painted into an image of 800 x 400; the baseline paints the same stacked
// bars with plain QPainter calls.
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDevices.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/CChartWndPvCh.h"
#include "kestrane/src/charts/CChartWndSNR.h"
#include "kestrane/src/charts/tests/FakeChartSources.h"
#include "kestrane/src/plots/TraceColours.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/ChannelCatagorySummary.h"
#include "serverLib/Orvex/libsrc/ChannelSummaryBuffer.h"
#include "serverLib/Orvex/libsrc/DeviceStatsBuffer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"
#include "serverLib/Orvex/libsrc/SmcPlotBuffer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {

// Times full redraws of the statistics chart windows on made-up data, with no device behind them.
// BenchEnvironment builds its records once, in its constructor, and the buffer classes only copy
// from that shared store, so the iterations of a run are handed the same data. Each window
// benchmark builds the environment first and the window second, calls Create() and then
// OpenStreamsIfRunning(), and times only the loop that updates and paints. main() creates the
// QApplication before the benchmarks run, because the windows need one.
constexpr int kChannels = 40, kCategories = 12;

// Store shared by the buffers, which keep a reference to it and no copy. It is filled in the
// BenchEnvironment constructor, not written afterwards, and must outlive the buffers.
struct Devices {
    std::vector<Interferer> interferers;
    std::vector<Bss> networks;
    std::vector<ChannelCatagorySummary> summaries;
    std::vector<SmcAqStats> duty;      // one sample a second over the ten-minute range
    std::vector<DeviceStats> counts;   // one period of 20 s over four hours
};

// Reports no plain channel summaries, only those by category: 480 records, 12 for each of the 40
// channels.
class Summaries : public ChannelSummaryBuffer {
public:
    explicit Summaries(const Devices& d) : d_(d) {}
    int getSummaryCount() override { return 0; }
    int copySummaries(ChannelSummary*, int) override { return 0; }
    int getCategorySummaryCount() override { return static_cast<int>(d_.summaries.size()); }
    int copyCategorySummaries(ChannelCatagorySummary* out, int max) override {
        // The clamp keeps the copy inside the caller's array, and the result tells how many
        // entries were written: max 100 against 480 records gives the first 100.
        const int n = std::min<int>(max, static_cast<int>(d_.summaries.size()));
        std::copy_n(d_.summaries.begin(), n, out);
        return n;
    }
    void close() override {} // the environment owns it

private:
    const Devices& d_;
};

class DutySamples : public SmcPlotBuffer {
public:
    explicit DutySamples(const Devices& d) : d_(d) {}
    int getRange(SmcAqStats* out, int capacity) override {
        const int n = std::min<int>(capacity, static_cast<int>(d_.duty.size()));
        std::copy_n(d_.duty.begin(), n, out);
        return n;
    }
    // back() needs at least one sample; the constructor stores 600, the last of them stamped
    // sources.now.
    void getLast(SmcAqStats* out) override { *out = d_.duty.back(); }
    int getId() override { return 1; }
    // Span and interval must agree with the stored samples: 600 of them, one second apart.
    int64_t getSpan() override { return 600; }
    int getInterval() override { return 1; }
    int getCount() override { return static_cast<int>(d_.duty.size()); }
    void close() override {} // the environment owns it
    int getStatus() override { return 0; }
    void detach() override {}

private:
    const Devices& d_;
};

class DeviceCounts : public DeviceStatsBuffer {
public:
    explicit DeviceCounts(const Devices& d) : d_(d) {}
    int getHistory(DeviceStats* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(d_.counts.size()));
        std::copy_n(d_.counts.begin(), n, out);
        return n;
    }
    DeviceStats getStats() override { return d_.counts.back(); }
    int getPointCount() override { return 0; }
    int getChannel() override { return 0; }
    int getCategory() override { return -100; }
    // Must equal the step between the stored times; 720 periods of 20 s make the 14400 s set in
    // BM_TimeChartRedraw.
    int getPeriod() override { return 20; }
    int getCount() override { return static_cast<int>(d_.counts.size()); }
    void close() override {} // the environment owns it
    int getStatus() override { return 0; }
    void detach() override {}

private:
    const Devices& d_;
};

class Interferers : public InterfererBuffer {
public:
    explicit Interferers(const Devices& d) : d_(d) {}
    int copyActive(Interferer* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(d_.interferers.size()));
        std::copy_n(d_.interferers.begin(), n, out);
        return n;
    }
    int getActiveCount() override { return static_cast<int>(d_.interferers.size()); }
    // Only the active list carries data; the list of all devices is empty, in step with
    // getTotalCount().
    int copyAll(NetworkDevice*, int) override { return 0; }
    int getTotalCount() override { return 0; }
    void close() override {} // the environment owns it
    int getStatus() override { return 0; }
    int getCount() override { return getActiveCount(); }
    void detach() override {}

private:
    const Devices& d_;
};

class Networks : public BssBuffer {
public:
    explicit Networks(const Devices& d) : d_(d) {}
    int copyNetworks(Bss* out, int max) override {
        const int n = std::min<int>(max, static_cast<int>(d_.networks.size()));
        std::copy_n(d_.networks.begin(), n, out);
        return n;
    }
    int getNetworkCount() override { return static_cast<int>(d_.networks.size()); }
    void close() override {} // the environment owns it
    int getStatus() override { return 0; }
    int getCount() override { return getNetworkCount(); }
    void detach() override {}

private:
    const Devices& d_;
};

// Serves the windows through Charts() alone. The functions stored in sources capture this, so a
// copied environment would still hand out buffers of the first one: pass it by reference.
class BenchEnvironment : public plots::GraphEnvironment {
public:
    BenchEnvironment() {
        charts::ChartBand band{{L"band", L"Band", L"B", -1, 2400000000, 2800000000}, {}};
        // Channel 1 gets 2410000000 and 2430000000, and each next channel lies 10000000 higher, so
        // neighbours overlap by half their width.
        for (int c = 1; c <= kChannels; ++c)
            band.channels.push_back({L"ch" + std::to_wstring(c), L"Channel " + std::to_wstring(c), std::to_wstring(c),
                                     c, 2400000000LL + 10000000LL * c, 2400000000LL + 10000000LL * c + 20000000});
        sources.bands = {band};
        // Drops whatever the fake sources start with, so that the list holds exactly kCategories
        // entries: -6 and then 1 to 11.
        sources.categories.clear();
        sources.categories.push_back({-6, L"Own networks"});
        for (int k = 1; k < kCategories; ++k)
            sources.categories.push_back({k, L"Category " + std::to_wstring(k)});
        for (int c = 1; c <= kChannels; ++c) {
            for (int k = 1; k < kCategories; ++k) {
                Interferer d;
                d.status = 1;
                d.categoryId = k;
                // Spreads the powers from -90 to -31 without a random source, so that runs stay
                // comparable: channel 1, category 1 gives 12 and so -78.
                d.transmitter.power = -90.0f + static_cast<float>((c * 7 + k * 5) % 60);
                d.channelCount = 1;
                d.channels[0] = c;
                devices.interferers.push_back(d);
                // The value cycles through 0 to 7: channel 1, category 1 gives 2, while channel 1,
                // category 7 gives 0.
                devices.summaries.push_back({c, k, static_cast<float>((c + k) % 8), 1});
            }
            devices.summaries.push_back({c, -3, 2.0f, 0});
            Bss b;
            b.status = 1;
            // Must be the id of the "Own networks" category above, which ties the network to that
            // entry.
            b.categoryId = -6;
            // Runs from -40 down to -69: channel 29 gets -69 and channel 30 starts again at -40.
            b.rssi = -40.0f - static_cast<float>(c % 30);
            b.channelId = static_cast<std::uint32_t>(c);
            b.channelCount = 1;
            b.channels[0] = c;
            devices.networks.push_back(b);
        }
        // Oldest sample first: t = 0 is stamped now - 599 and t = 599 is stamped now. The duty
        // cycle climbs from 0 to 99 six times.
        for (int t = 0; t < 600; ++t) {
            SmcAqStats s;
            s.dutyCycle = static_cast<float>(t % 100);
            s.time = static_cast<std::uint32_t>(sources.now - 599 + t);
            devices.duty.push_back(s);
        }
        // Counts move by a device or two between periods.
        for (int t = 0; t < 720; ++t)
            devices.counts.push_back({8 + (t / 7) % 5 - (t / 11) % 3, static_cast<int>(sources.now - 20 * (719 - t))});
        // The callbacks are dropped here and below, so these buffers never announce new data; the
        // benchmark loops drive the updates themselves.
        sources.summaryBuffer = [this](charts::ChartSources::Callback) { return keep<Summaries>(); };
        // The arguments are ignored: whatever a row asks for, it gets the same 600 samples.
        sources.smcBuffer = [this](std::int32_t, std::int64_t, int, charts::ChartSources::Callback) {
            return keep<DutySamples>();
        };
        sources.statsBuffer = [this](std::int32_t, int, int, int, int, charts::ChartSources::Callback) {
            return keep<DeviceCounts>();
        };
        sources.interfererBuffer = [this](charts::ChartSources::Callback) { return keep<Interferers>(); };
        sources.bssBuffer = [this](charts::ChartSources::Callback) { return keep<Networks>(); };
    }
    // The band list and both plot streams are null, so a window measured here has to work from
    // Charts() alone.
    const plots::GraphBands* Bands() const override { return nullptr; }
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t, std::int64_t, std::int64_t, int,
                                           std::shared_ptr<NotificationCallback>) override {
        return nullptr;
    }
    std::unique_ptr<plots::PvfPlotStream> CreatePvfPlotBuffer(const plots::PvfRequest&,
                                                              std::shared_ptr<NotificationCallback>) override {
        return nullptr;
    }
    charts::ChartSources* Charts() override { return &sources; }

    // A buffer the windows use until they close it; the environment frees it at its end.
    template <class Buffer> Buffer* keep() {
        auto buffer = std::make_shared<Buffer>(devices);
        // A shared_ptr<void> made from a typed one keeps the typed deleter, so one list can own
        // all five buffer classes and still destroy each correctly.
        made.push_back(buffer);
        // The raw pointer stays good until the environment dies: entries are never removed, and
        // growth of the vector moves the owners, not the buffers.
        return buffer.get();
    }

    charts::FakeChartSources sources;
    Devices devices;
    // Declared after devices so that it is destroyed before them, as the buffers refer to that
    // store.
    std::vector<std::shared_ptr<void>> made;
};

// Set-up stays outside the timed loop. The environment is declared before the window, so the
// window is destroyed first, while its buffers still exist.
template <typename Window> void BM_ChartRedraw(benchmark::State& state) {
    BenchEnvironment env;
    Window w(env);
    w.resize(820, 460);
    w.Create();
    w.OpenStreamsIfRunning();
    QImage image(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        // Fetching comes before updating, so that each iteration pays for the copy out of the
        // buffers as well as for the painting.
        w.FetchData();
        w.UpdateChart();
        QPainter p(&image);
        w.Chart().renderChart(p, image.rect());
        benchmark::DoNotOptimize(image.bits());
    }
}

// The interference-power chart as the screen paints it: its columns and category lines are
// painted over the chart after each paint (the image path reuses the last screen paint's).
void BM_InterferencePowerOnScreen(benchmark::State& state) {
    BenchEnvironment env;
    charts::CChartWndPvCh w(env);
    w.resize(820, 460);
    w.Create();
    w.show();
    // Delivers the pending show and layout events before the chart gets its fixed size, and keeps
    // them out of the timing.
    QApplication::processEvents();
    w.OpenStreamsIfRunning();
    w.Chart().resize(800, 400);
    QImage image(w.Chart().size(), QImage::Format_RGB32);
    for (auto _ : state) {
        w.FetchData();
        w.UpdateChart();
        // Goes through the widget's own paint path, unlike renderChart() in the other benchmarks,
        // so the overlay is part of the measured time.
        w.Chart().render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    // Guards the figure: without one column per channel the overlay was missing, and the time
    // would look too good.
    if (w.Columns().size() != static_cast<std::size_t>(kChannels))
        state.SkipWithError("the columns were not painted");
}

// Four rows over the whole range: ten minutes of one-second duty cycles (601 points a row), four
// hours of twenty-second device counts (721 points a row).
template <typename Window> void BM_TimeChartRedraw(benchmark::State& state) {
    BenchEnvironment env;
    Window w(env);
    w.resize(820, 460);
    charts::ChartChannel c;
    // The key has to follow the constructor's pattern, "ch" and the channel number.
    env.sources.Find(L"ch1", c);
    for (int r = 0; r < 4; ++r)
        w.GetSettings().GetTraceSettings(r)->SetOn(true);
    // The branch not taken is not instantiated, so each window type needs only its own settings
    // accessor. Duty cycles take a channel per row, device counts one channel for the window.
    if constexpr (std::is_same_v<Window, charts::CChartWndDCvT>) {
        for (int r = 0; r < 4; ++r)
            w.DutySettings().Trace(r)->SetChannel(c);
    } else {
        w.DevicesSettings().SetChannel(c);
        w.DevicesSettings().SetRange(14400);
    }
    w.Create();
    w.OpenStreamsIfRunning();
    QImage image(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        w.UpdateChart();
        QPainter p(&image);
        w.Chart().renderChart(p, image.rect());
        benchmark::DoNotOptimize(image.bits());
    }
    // Checks the last of the four rows. The limit of 600 suits both windows, whose rows should
    // hold 601 and 721 points.
    if (w.RowPoints(3).size() < 600)
        state.SkipWithError("the rows were not filled");
}

// The same 40 x 12 stacked bars with axes drawn by hand.
void BM_PlainQPainterBars(benchmark::State& state) {
    QImage image(800, 400, QImage::Format_RGB32);
    std::vector<QColor> colours;
    for (int k = 0; k < kCategories; ++k) {
        const std::uint32_t c = plots::TraceColours::ForRow(k);
        // The lowest byte is red, then green, then blue: 0x00FF8000 becomes red 0, green 128, blue
        // 255.
        colours.emplace_back(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0xC6, 0xC1, 0xBB));
        const QRect plot(40, 20, 740, 340);
        p.fillRect(plot, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(plot);
        for (int i = 0; i <= 10; ++i) {
            // QRect::bottom() is top + height - 1, here 359, so the ticks run from y = 359 for
            // label 0 to y = 19 for label 20.
            const int y = plot.bottom() - plot.height() * i / 10;
            p.drawLine(plot.left() - 4, y, plot.left(), y);
            p.drawText(QRect(0, y - 8, 34, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(i * 2));
        }
        // 740 / 40 gives 18.5 pixels a channel. It stays a double so that the fraction does not
        // add up to a drift: the bars start at 44, 63, 81.
        const double slot = static_cast<double>(plot.width()) / kChannels;
        for (int c = 0; c < kChannels; ++c) {
            const int x = plot.left() + static_cast<int>(slot * c + slot / 4);
            int y = plot.bottom();
            for (int k = 0; k < kCategories; ++k) {
                // A twentieth of the plot, 17 pixels, is one unit on the 0 to 20 axis, so the
                // twelve blocks of a bar reach 204 pixels, or 12.
                const int h = plot.height() / 20;
                p.fillRect(QRect(x, y - h, static_cast<int>(slot / 2), h), colours[static_cast<std::size_t>(k)]);
                y -= h;
            }
            p.drawText(QRect(x - 10, plot.bottom() + 4, static_cast<int>(slot / 2) + 20, 14), Qt::AlignCenter,
                       QString::number(c + 1));
        }
        benchmark::DoNotOptimize(image.bits());
    }
}

// Name() replaces the template's type text in the results, and it is also what --benchmark_filter
// matches.
BENCHMARK(BM_ChartRedraw<charts::CChartWndDvCh>)->Name("DevicesByChannel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndPvCh>)->Name("InterferencePower")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndSNR>)->Name("SignalToNoise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndDevices>)->Name("ActiveDevicesPie")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndDCvCh>)->Name("DutyCycleByChannel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterferencePowerOnScreen)->Name("InterferencePowerOnScreen")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeChartRedraw<charts::CChartWndDCvT>)->Name("DutyCycleOverTime")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeChartRedraw<charts::CChartWndDvT>)->Name("DevicesOverTime")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQPainterBars)->Name("PlainQPainterBars")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, whose constructor picks the platform plugin. A value already
    // set wins, so the windows can be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argv and this call takes the benchmark
    // ones; whatever is left is reported as an error below.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
