/*
 * Measures how fast a chart widget repaints a three-trace spectrum into an off-screen image, with
 * a plain fill and a plain copy of a frame of the same size as yardsticks. The plot object sets up
 * its axes, colours, line and annotations once; each repaint then rewrites the trace values and
 * renders the chart. Two paint hooks tie the extras to the chart's current scale: one moves the
 * markers onto the first trace, the other draws the channel brackets. The application object has
 * to exist before the benchmarks run, because the plot holds a widget.
 */
#include "platform/chart/ChartWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace platform::chart;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 400;
constexpr int kPoints = 1024;
constexpr int kTraces = 3;
constexpr double kStart = 2.400e9;
constexpr double kStop = 2.4835e9;

// A spectrum plot as the graph windows set it up: three traces of 1,024 points over the 2.4 GHz band,
// a constant line, a marker with a delta marker and its label, and the Wi-Fi channel overlay drawn
// over the finished chart.
class SpectrumPlot {
public:
    SpectrumPlot() {
        chart_.resize(kWidth, kHeight);
        ChartModel& m = chart_.model();
        m.setBackgroundColour(Colour::fromRgb(0, 0, 0));
        m.setControlColour(Colour::fromRgb(0, 0, 0));
        m.setStyle(kStyleNoBorder);
        m.axis(AxisId::X).setMinimum(kStart);
        m.axis(AxisId::X).setMaximum(kStop);
        m.axis(AxisId::X).setStep((kStop - kStart) / 10);
        m.axis(AxisId::X).setLabelStyle(kLabelTextOnly);
        m.axis(AxisId::Value).setMinimum(-120);
        m.axis(AxisId::Value).setMaximum(-20);
        m.axis(AxisId::Value).setStep(10);
        m.axis(AxisId::Value).setLabelStyle(kLabelTextOnly);
        // Label indices count axis steps from the minimum: index 5 is -120 + 5 * 10 = -70 dBm.
        m.axis(AxisId::Value).setLabelText(0, L"-120 dBm");
        m.axis(AxisId::Value).setLabelText(5, L"-70 dBm");
        m.axis(AxisId::Value).setLabelText(10, L"-20 dBm");
        for (AxisId id : {AxisId::X, AxisId::Value}) {
            m.axis(id).setGridColour(Colour::fromColorRef(0x808080));
            m.axis(id).setLabelColour(Colour::fromRgb(255, 255, 255));
            m.axis(id).setLineColour(Colour::fromRgb(255, 255, 255));
        }
        m.openDataSet(DataSet::SeriesColours, kTraces);
        m.setSeriesColour(0, Colour::fromRgb(255, 255, 0));
        m.setSeriesColour(1, Colour::fromRgb(0, 255, 0));
        m.setSeriesColour(2, Colour::fromRgb(0, 200, 255));
        m.closeDataSet(kCloseColours);
        m.openDataSet(DataSet::Lines, 1);
        m.setLine(0, ConstantLine{-50, Colour::fromRgb(255, 255, 255), 0, 0, 0, L"Trigger -50 dBm"});
        m.closeDataSet(kCloseLines);
        // The returned handles are kept so that placeMarkers() can move these annotations; the
        // zero origins here are only placeholders.
        marker_ = m.addAnnotation(Annotation{Annotation::Kind::Marker, {0, 0, 8, 8}, Colour::fromRgb(255, 255, 255), L"", true});
        delta_ = m.addAnnotation(Annotation{Annotation::Kind::Marker, {0, 0, 8, 8}, Colour::fromRgb(240, 160, 255), L"", true});
        deltaLabel_ = m.addAnnotation(Annotation{Annotation::Kind::Text, {0, 0, 300, 25}, Colour::fromRgb(240, 160, 255), L"Delta", true});
        for (int c = 1; c <= 13; ++c) {
            const double centre = 2.407e9 + 5e6 * (c - 1);
            channels_.push_back({centre - 10e6, centre + 10e6, QString::number(c), QString("%1 dBm").arg(-60 - c)});
        }

        // Both hooks capture this, so the plot must stay at the same address for as long as its
        // chart can paint.
        chart_.setPrePaintHook([this] { placeMarkers(); });
        chart_.setPostPaintHook([this](QPainter& p) { drawChannelOverlay(p); });
    }

    // A new sweep replaces the traces in place.
    void update(int n) {
        ChartModel& m = chart_.model();
        m.openDataSet(DataSet::Values, kTraces, kPoints);
        m.openDataSet(DataSet::XValues, kTraces, kPoints);
        // Points sit in the middle of equal slices of the band: 83.5 MHz / 1024 is about 81.5 kHz,
        // so the first lies about 40.8 kHz above kStart and the last as far below kStop.
        const double step = (kStop - kStart) / kPoints;
        for (int s = 0; s < kTraces; ++s) {
            for (int k = 0; k < kPoints; ++k) {
                // This hump peaks at point 120 + n % 7, so it shifts by one point per sweep and
                // jumps back after seven; successive frames therefore differ.
                const double wifi = std::exp(-std::pow((k - 120 - (n % 7)) / 60.0, 2)) * 40;
                // A fixed narrow peak at point 700: on trace 0 it reaches -105 + 55 = -50 before
                // noise, the level of the constant line.
                const double oven = std::exp(-std::pow((k - 700) / 25.0, 2)) * 55;
                const double noise = ((k * 7919 + n * 104729 + s * 31) % 97) / 97.0 * 6;
                m.setXValue(s, k, kStart + (k + 0.5) * step);
                m.setValue(s, k, -105 + noise + wifi + oven + s * 3);
            }
        }
        m.closeDataSet(kCloseXValues);
        m.closeDataSet(kCloseValues);
    }

    void render(QPainter& painter) { chart_.renderChart(painter, QRect(0, 0, kWidth, kHeight)); }

private:
    // Edges in Hz, with the texts built once in the constructor so that no repaint has to format
    // them.
    struct Channel {
        double start, stop;
        QString name, power;
    };

    // Reads back what update() stored for trace 0, at the two humps' points 700 and 120. Where a
    // point can't be mapped to a pixel, its annotation keeps its previous position.
    void placeMarkers() {
        QPoint p;
        ChartModel& m = chart_.model();
        // Half of the 8-pixel marker size, which centres it on the point.
        if (chart_.valueToPixel(m.xValue(0, 700), m.value(0, 700), p))
            m.moveAnnotation(marker_, p.x() - 4, p.y() - 4);
        if (chart_.valueToPixel(m.xValue(0, 120), m.value(0, 120), p)) {
            m.moveAnnotation(delta_, p.x() - 4, p.y() - 4);
            m.moveAnnotation(deltaLabel_, p.x() - 5, p.y() - 26);
        }
    }

    // Draws each channel as a pair of dashed brackets, its name at the bottom and its power above
    // the top. Pen a is the default; a channel that overlaps the last one drawn with a gets b, and
    // the one after that returns to a, so overlapping neighbours alternate.
    void drawChannelOverlay(QPainter& p) {
        const QRect plot = chart_.plotArea();
        const int top = plot.top() + 20;
        const int bottom = plot.bottom() - 20;
        QPen a(QColor(0, 128, 255), 1, Qt::DashLine);
        QPen b(QColor(128, 255, 128), 1, Qt::DashLine);
        bool usedA = false;
        int previousRight = -1;
        for (const Channel& c : channels_) {
            // Pulls each edge in by 5 % of the width: a 20 MHz channel loses 1 MHz per side and is
            // drawn 18 MHz wide.
            const double margin = (c.stop - c.start) * 0.05;
            QPoint l, r;
            if (!chart_.valueToPixel(c.start + margin, 0, l) || !chart_.valueToPixel(c.stop - margin, 0, r))
                continue;
            // Channels touching or crossing the plot's edge are left out whole, and leave the pen
            // alternation unchanged.
            if (l.x() <= plot.left() || r.x() >= plot.right())
                continue;
            const bool overlap = usedA && l.x() < previousRight;
            p.setPen(overlap ? b : a);
            usedA = !overlap;
            previousRight = r.x();
            p.drawLine(l.x(), top, l.x(), bottom);
            p.drawLine(r.x(), top, r.x(), bottom);
            p.drawLine(l.x(), top, l.x() + 10, top);
            p.drawLine(r.x(), top, r.x() - 10, top);
            p.drawLine(l.x(), bottom, l.x() + 10, bottom);
            p.drawLine(r.x(), bottom, r.x() - 10, bottom);
            p.drawText(QRect(l.x(), bottom - 16, r.x() - l.x(), 16), Qt::AlignCenter | Qt::TextWordWrap, c.name);
            p.drawText(QRect(l.x(), top - 16, r.x() - l.x(), 16), Qt::AlignCenter, c.power);
        }
    }

    ChartWidget chart_;
    int marker_ = 0, delta_ = 0, deltaLabel_ = 0;
    std::vector<Channel> channels_;
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

// Full repaints of the plot with a new sweep each time, offscreen into an image.
void BM_PlotRepaint(benchmark::State& state) {
    SpectrumPlot plot;
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    int n = 0;
    // The painter is destroyed when the lambda returns, which ends painting before the frame's
    // pixels are read.
    auto once = [&] {
        plot.update(n++);
        QPainter painter(&frame);
        plot.render(painter);
    };
    // Warm-up repaints, so that memory allocated on first use is not counted as growth.
    for (int i = 0; i < 20; ++i)
        once();
    const std::size_t before = heapInUse();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["repaints_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Converted before subtracting: the sizes are unsigned, and a heap that shrank would otherwise
    // wrap to a huge number. The figure covers all timed repaints together, not one.
    state.counters["heap_growth_bytes"] = static_cast<double>(heapInUse()) - static_cast<double>(before);
}
BENCHMARK(BM_PlotRepaint)->Unit(benchmark::kMicrosecond);

// Reference: filling the same frame with one colour.
void BM_FrameFill(benchmark::State& state) {
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    unsigned colour = 0;
    for (auto _ : state) {
        // The colour changes on every pass; the mask keeps the counter within 24 RGB bits.
        frame.fill(QColor::fromRgb(colour++ & 0xFFFFFF));
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameFill)->Unit(benchmark::kMicrosecond);

// Reference: copying the frame's pixels once.
void BM_FrameCopy(benchmark::State& state) {
    QImage from(kWidth, kHeight, QImage::Format_RGB32);
    from.fill(Qt::darkGray);
    QImage to(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        // Both images share size and format, so one byte count fits both: 800 * 400 * 4 =
        // 1,280,000 bytes.
        std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.constBits());
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt removes the arguments it recognises from argv, then the benchmark library removes its
    // own; anything still left ends the run with 1.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
