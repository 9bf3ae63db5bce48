#pragma once

#include "platform/chart/ChartHitTester.h"
#include "platform/chart/ChartLayout.h"
#include "platform/chart/ChartModel.h"
#include "platform/chart/ChartPainter.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform::chart {

// The chart control of the graph windows, the statistics charts and the device finder: line charts
// with x values and gaps, stacked or side-by-side bars, pies; axes with label texts, colour bands,
// constant lines, annotations and a message; hit testing, value/pixel conversion, hooks around
// painting, and rendering into an image.
//
// Everything shown lives in model(); every change there repaints. The geometry answers in the
// widget's pixels and for its current size (while rendering to an image: for the image's size).
class ChartWidget : public QWidget {
    Q_OBJECT

public:
    explicit ChartWidget(QWidget* parent = nullptr);
    ~ChartWidget() override;

    ChartModel& model() { return model_; }
    const ChartModel& model() const { return model_; }

    HitResult hitTest(int x, int y);
    // False when a value is the no-point value; values outside the axes give pixels outside the plot.
    bool valueToPixel(double x, double y, QPoint& out);
    // False outside the plot area, where both values are kInvalidValue.
    bool pixelToValue(int x, int y, double& xValue, double& yValue);
    // Plot-area parts by index (0 left, 1 right, 6 top, 7 bottom margin); -1 for other indexes.
    int plotPart(int part);
    QRect plotArea();
    // The layout the geometry answers from.
    const ChartLayout& layout();

    // Runs before every paint (to place annotations from the data) and after it, with the painter
    // that painted, to draw over the finished chart.
    void setPrePaintHook(std::function<void()> hook) { prePaint_ = std::move(hook); }
    void setPostPaintHook(std::function<void(QPainter&)> hook) { postPaint_ = std::move(hook); }
    // True while the chart paints into something other than the screen (renderChart, renderToImage).
    bool isPrinting() const { return printing_; }

    // Paints the chart, hooks included, into target (its size becomes the chart's size meanwhile).
    void renderChart(QPainter& painter, const QRect& target);
    QImage renderToImage();
    QImage renderToImage(const QSize& size);

    // Asks for a repaint (data closed or changed outside the model also repaint by themselves).
    void refresh() { update(); }

signals:
    void chartClicked(int x, int y);
    void chartRightClicked(int x, int y);
    void chartMouseDown(int x, int y);
    void chartMouseUp(int x, int y);
    void chartMouseMoved(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const ChartLayout& layoutFor(const QSize& size);
    void paintAll(QPainter& painter, const QSize& size);

    ChartModel model_;
    ChartPainter painter_;
    ChartHitTester hitTester_;
    std::optional<ChartLayout> layout_;
    std::uint64_t layoutRevision_ = 0;
    QSize layoutSize_;
    bool fontChanged_ = true;
    // While rendering at another size, the geometry answers from that layout.
    const ChartLayout* renderLayout_ = nullptr;
    std::optional<ChartLayout> renderLayoutStore_;
    bool printing_ = false;
    bool painting_ = false;
    bool leftDown_ = false;
    std::function<void()> prePaint_;
    std::function<void(QPainter&)> postPaint_;
};

} // namespace platform::chart
