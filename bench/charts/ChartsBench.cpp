// Full redraws of the statistics charts: 40 selected channels, 12 device categories, every
// category on every channel. Each chart window is refilled from its buffers and painted into an
// image of 800 x 400; the baseline paints the same stacked bars with plain QPainter calls.
#include "kestrane/src/charts/CChartWndDevices.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/CChartWndPvCh.h"
#include "kestrane/src/charts/CChartWndSNR.h"
#include "kestrane/src/charts/tests/FakeChartSources.h"
#include "kestrane/src/plots/TraceColours.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace {

constexpr int kChannels = 40, kCategories = 12;

struct Devices {
    std::vector<Interferer> interferers;
    std::vector<Bss> networks;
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
    int copyAll(NetworkDevice*, int) override { return 0; }
    int getTotalCount() override { return 0; }
    void close() override { delete this; }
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
    void close() override { delete this; }
    int getStatus() override { return 0; }
    int getCount() override { return getNetworkCount(); }
    void detach() override {}

private:
    const Devices& d_;
};

class BenchEnvironment : public plots::GraphEnvironment {
public:
    BenchEnvironment() {
        charts::ChartBand band{{L"band", L"Band", L"B", -1, 2400000000, 2800000000}, {}};
        for (int c = 1; c <= kChannels; ++c)
            band.channels.push_back({L"ch" + std::to_wstring(c), L"Channel " + std::to_wstring(c), std::to_wstring(c),
                                     c, 2400000000LL + 10000000LL * c, 2400000000LL + 10000000LL * c + 20000000});
        sources.bands = {band};
        sources.categories.clear();
        sources.categories.push_back({-6, L"Own networks"});
        for (int k = 1; k < kCategories; ++k)
            sources.categories.push_back({k, L"Category " + std::to_wstring(k)});
        for (int c = 1; c <= kChannels; ++c) {
            for (int k = 1; k < kCategories; ++k) {
                Interferer d;
                d.status = 1;
                d.categoryId = k;
                d.transmitter.power = -90.0f + static_cast<float>((c * 7 + k * 5) % 60);
                d.channelCount = 1;
                d.channels[0] = c;
                devices.interferers.push_back(d);
            }
            Bss b;
            b.status = 1;
            b.categoryId = -6;
            b.rssi = -40.0f - static_cast<float>(c % 30);
            b.channelCount = 1;
            b.channels[0] = c;
            devices.networks.push_back(b);
        }
        sources.interfererBuffer = [this](charts::ChartSources::Callback) { return new Interferers(devices); };
        sources.bssBuffer = [this](charts::ChartSources::Callback) { return new Networks(devices); };
    }
    const plots::GraphBands* Bands() const override { return nullptr; }
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t, std::int64_t, std::int64_t, int,
                                           std::shared_ptr<NotificationCallback>) override {
        return nullptr;
    }
    plots::PvfPlotStream* CreatePvfPlotBuffer(const plots::PvfRequest&, std::shared_ptr<NotificationCallback>) override {
        return nullptr;
    }
    charts::ChartSources* Charts() override { return &sources; }

    charts::FakeChartSources sources;
    Devices devices;
};

template <typename Window> void BM_ChartRedraw(benchmark::State& state) {
    BenchEnvironment env;
    Window w(env);
    w.resize(820, 460);
    w.Create();
    w.OpenStreamsIfRunning();
    QImage image(800, 400, QImage::Format_RGB32);
    for (auto _ : state) {
        w.FetchData();
        w.UpdateChart();
        QPainter p(&image);
        w.Chart().renderChart(p, image.rect());
        benchmark::DoNotOptimize(image.bits());
    }
}

// The same 40 x 12 stacked bars with axes drawn by hand.
void BM_PlainQPainterBars(benchmark::State& state) {
    QImage image(800, 400, QImage::Format_RGB32);
    std::vector<QColor> colours;
    for (int k = 0; k < kCategories; ++k) {
        const std::uint32_t c = plots::TraceColours::ForRow(k);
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
            const int y = plot.bottom() - plot.height() * i / 10;
            p.drawLine(plot.left() - 4, y, plot.left(), y);
            p.drawText(QRect(0, y - 8, 34, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(i * 2));
        }
        const double slot = static_cast<double>(plot.width()) / kChannels;
        for (int c = 0; c < kChannels; ++c) {
            const int x = plot.left() + static_cast<int>(slot * c + slot / 4);
            int y = plot.bottom();
            for (int k = 0; k < kCategories; ++k) {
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

BENCHMARK(BM_ChartRedraw<charts::CChartWndDvCh>)->Name("DevicesByChannel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndPvCh>)->Name("InterferencePower")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndSNR>)->Name("SignalToNoise")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRedraw<charts::CChartWndDevices>)->Name("ActiveDevicesPie")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQPainterBars)->Name("PlainQPainterBars")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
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
