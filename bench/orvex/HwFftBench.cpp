// Sweeps per second through a hardware FFT request into a real-time FFT buffer, on generated
// records and with no sensor: each record becomes a sweep, is announced to the buffer's
// callback, and the buffer copies its window out as a plot would.

#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/RtFftPlotBufferImpl.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/HwFftHDData.h"
#include "serverLib/testsupport/TestRequests.h"
#include "serverLib/testsupport/fake/FakeQeb.h"
#include "serverLib/testsupport/fake/FakeRadioBand.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// What a console callback does with "data available": note it and return.
class CountingCallback : public NotificationCallback {
public:
    void notify() override { ++notified; }
    uint64_t notified = 0; // notifications seen
};

// A band of 2,400,000 - 2,500,000 kHz with `points` points on a scripted sensor: its streams
// hand records to their request directly, with no link between.
class BenchBand {
public:
    explicit BenchBand(uint32_t points)
    {
        FakeRadioBand* radio = sensor_.addRadioBand(2400000, 2600000);
        radio->points = points;
        bool master = false;
        sensor_.openSensor(&master, nullptr, nullptr, 0, nullptr, false);
        TestMonBandRequest request(qeb::ANTENNA_DEFAULT, 2400000, 2500000, 1000, 25);
        band_ = radio->beginMonitoring(&request);
    }
    MonitoredBand* band() const { return band_; }

private:
    FakeQeb sensor_{nullptr};        // owns the band and its streams
    MonitoredBand* band_ = nullptr;  // the band the requests open their streams on
};

// Records of one FFT type with `points` points of generated spectrum.
std::vector<std::shared_ptr<StreamMsg>> makeRecords(int fftType, uint32_t points, size_t n)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    const bool hd = fftType == 3 || fftType == 4;
    std::vector<std::shared_ptr<StreamMsg>> out;
    for (size_t r = 0; r < n; ++r) {
        const uint32_t bytes = hd ? (3 * points + 1) / 2 : points;
        std::shared_ptr<uint8_t[]> data(new uint8_t[bytes]);
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = static_cast<uint8_t>(byte(random));
        std::shared_ptr<HwFftData> record;
        if (hd) {
            auto h = std::make_shared<HwFftHDData>(static_cast<long>(r), qeb::HWFFT_HD_SUBTYPE_3);
            h->setCount(bytes);
            record = h;
        } else {
            record = std::make_shared<HwFftData>(static_cast<long>(r), qeb::HWFFT_SUBTYPE_0);
            record->count = points;
        }
        record->data = data;
        out.push_back(record);
    }
    return out;
}

// Arguments: FFT type, points per sweep.
void BM_SweepsIntoRtFftBuffer(benchmark::State& state)
{
    const int fftType = static_cast<int>(state.range(0));
    const uint32_t points = static_cast<uint32_t>(state.range(1));
    BenchBand band(points);
    HardwareFftRequestImpl request(0, band.band(), nullptr, fftType);
    auto callback = std::make_shared<CountingCallback>();
    request.registerCallback(callback);
    OpenBuffers buffers;
    auto* buffer = buffers.make<RtFftPlotBufferImpl>(request.store(), 2400000, 2500000, callback);
    const auto records = makeRecords(fftType, points, 64);
    SoftSweep plot(points);
    size_t next = 0;
    for (auto _ : state) {
        request.writeStreamMsg(records[next]);
        next = (next + 1) % records.size();
        benchmark::DoNotOptimize(buffer->getLatestSweep(plot));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sweeps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    buffer->close();
}
BENCHMARK(BM_SweepsIntoRtFftBuffer)
    ->ArgNames({"type", "points"})
    ->Args({1, 256})
    ->Args({2, 1024})
    ->Args({3, 1024})
    ->Args({2, 4096});

// A waterfall reading the most recent 100 sweeps of a full request.
void BM_RecentSweepsFromFullBuffer(benchmark::State& state)
{
    const uint32_t points = static_cast<uint32_t>(state.range(0));
    BenchBand band(points);
    HardwareFftRequestImpl request(0, band.band(), nullptr, 2);
    auto callback = std::make_shared<CountingCallback>();
    request.registerCallback(callback);
    OpenBuffers buffers;
    auto* buffer = buffers.make<RtFftPlotBufferImpl>(request.store(), 2400000, 2500000, callback);
    const auto records = makeRecords(2, points, 64);
    for (size_t i = 0; i < 1000; ++i)
        request.writeStreamMsg(records[i % records.size()]);
    FftSweepCache cache(100, points);
    for (auto _ : state)
        benchmark::DoNotOptimize(buffer->getRecentSweeps(cache));
    state.SetItemsProcessed(state.iterations() * 100);
    buffer->close();
}
BENCHMARK(BM_RecentSweepsFromFullBuffer)->ArgNames({"points"})->Arg(256)->Arg(1024);

} // namespace
