// The spectrogram's hot path: one sweep of 1,024 points turned into a waterfall row, then the
// whole waterfall (1,000 rows, full) drawn stretched into a 1920x1080 window. References in the
// same run: filling and copying a frame of that size.
#include "kestrane/src/views/Waterfall.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int kPoints = 1024, kWidth = 1920, kHeight = 1080;

// Qt keeps references to argc and argv for as long as the application object lives, hence the
// statics. The platform variable has to be set before the constructor reads it, and a value
// already in the environment wins.
QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_views";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

// Builds a repeatable test sweep around -95. Each seventh point swings by up to 40, the others by
// up to 12 (40 times 0.3), so they stay between -107 and -83. The phase moves 0.1 per k, so
// successive rows differ, and the time advances one second.
std::unique_ptr<SoftSweep> Sweep(int k)
{
    auto s = std::make_unique<SoftSweep>(kPoints);
    s->minimum = -110.f;
    s->maximum = -30.f;
    for (int i = 0; i < kPoints; ++i)
        s->setValueAt(static_cast<std::uint32_t>(i),
                      -95.f + 40.f * static_cast<float>(std::sin(0.01 * i + 0.1 * k)) * (i % 7 == 0 ? 1.f : 0.3f));
    s->setTime(static_cast<std::uint32_t>(1700000000 + k));
    return s;
}

void BM_WaterfallRowAndStretchedDraw(benchmark::State& state)
{
    App();
    views::Waterfall w;
    w.Setup(false, 2400000000, 2483500000);
    w.SetLevelRange(-105, -35);
    // Filling the history first means the timed AddSweep calls work on a full waterfall, not a
    // growing one.
    for (int k = 0; k < views::Waterfall::kRows; ++k)
        w.AddSweep(Sweep(k));
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sweep = Sweep(k++); // the library's copy is not the waterfall's cost
        state.ResumeTiming();
        w.AddSweep(std::move(sweep));
        QPainter p(&frame);
        w.Draw(p, kWidth, kHeight, 0x000000, 0xFFFFFF, L"-999");
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time, not the main thread's CPU time, decides the iteration count and the item rate.
BENCHMARK(BM_WaterfallRowAndStretchedDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// Same filled waterfall and same sweeps as above but without the painting, so the difference
// between the two results is the cost of the draw.
void BM_WaterfallRowOnly(benchmark::State& state)
{
    views::Waterfall w;
    w.Setup(false, 2400000000, 2483500000);
    w.SetLevelRange(-105, -35);
    for (int k = 0; k < views::Waterfall::kRows; ++k)
        w.AddSweep(Sweep(k));
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sweep = Sweep(k++);
        state.ResumeTiming();
        w.AddSweep(std::move(sweep));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaterfallRowOnly)->Unit(benchmark::kMicrosecond);

// The colour changes on each pass, so no fill repeats the one before it.
void BM_FrameFillReference(benchmark::State& state)
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    std::uint32_t c = 0;
    for (auto _ : state) {
        frame.fill(c++);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFillReference)->Unit(benchmark::kMicrosecond);

// Each pass copies 1920 x 1080 x 4 = 8,294,400 bytes. The two images own separate buffers, so
// bits() has no shared data to detach and adds no hidden copy.
void BM_FrameCopyReference(benchmark::State& state)
{
    QImage a(kWidth, kHeight, QImage::Format_RGB32), b(kWidth, kHeight, QImage::Format_RGB32);
    a.fill(0x123456);
    for (auto _ : state) {
        std::memcpy(b.bits(), a.constBits(), static_cast<std::size_t>(a.sizeInBytes()));
        benchmark::DoNotOptimize(b.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameCopyReference)->Unit(benchmark::kMicrosecond);

} // namespace
