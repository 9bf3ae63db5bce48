/*
 * Shows a chart model in a Qt widget, rendering it on screen, to an image or through a given
 * painter, and turns mouse events into chart signals. Geometry comes from a cached layout that is
 * rebuilt when the model's layout revision, the size or the font changes. While renderChart runs,
 * queries answer from the target's layout instead, so paint hooks see the geometry being drawn.
 * Hooks run before and after the chart is painted, and the layout is settled after the first of
 * them.
 */
#include "platform/chart/ChartWidget.h"

#include "platform/chart/QtTextMetrics.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <cmath>

namespace platform::chart {

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
    // Move events are wanted without a button held down as well.
    setMouseTracking(true);
    // Spares Qt the background erase; ChartPainter::paint fills the whole control itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Changes the paint hooks make while painting are painted already.
    model_.setChangeListener([this] {
        if (!painting_)
            update();
    });
}

// The listener captures this, so it is taken out before the members are destroyed.
ChartWidget::~ChartWidget() { model_.setChangeListener({}); }

const ChartLayout& ChartWidget::layoutFor(const QSize& size) {
    // Compares the layout revision, not the general one, so a change that leaves plot area and
    // labels in place reuses the layout.
    if (!layout_ || fontChanged_ || layoutRevision_ != model_.layoutRevision() || layoutSize_ != size) {
        layout_.emplace(model_, size.width(), size.height(), QtTextMetrics(font()));
        layoutRevision_ = model_.layoutRevision();
        layoutSize_ = size;
        fontChanged_ = false;
    }
    return *layout_;
}

const ChartLayout& ChartWidget::layout() {
    // Set while renderChart runs, whose target may differ in size from the widget.
    if (renderLayout_)
        return *renderLayout_;
    return layoutFor(size());
}

HitResult ChartWidget::hitTest(int x, int y) { return hitTester_.hitTest(model_, layout(), x, y); }

bool ChartWidget::valueToPixel(double x, double y, QPoint& out) {
    PixelPoint p;
    if (!layout().valueToPixel(x, y, p))
        return false;
    // Keep far-off values representable.
    out = QPoint(static_cast<int>(std::lround(std::clamp(p.x, -1e9, 1e9))),
                 static_cast<int>(std::lround(std::clamp(p.y, -1e9, 1e9))));
    return true;
}

bool ChartWidget::pixelToValue(int x, int y, double& xValue, double& yValue) {
    return layout().pixelToValue(x, y, xValue, yValue);
}

int ChartWidget::plotPart(int part) {
    double v = 0;
    // An unknown part answers -1.
    if (!layout().margin(part, v))
        return -1;
    return static_cast<int>(std::lround(v));
}

QRect ChartWidget::plotArea() {
    const PixelRect& r = layout().plot();
    // A QRect built from two corners includes both: left 40 and right 200 give a width of 161.
    return QRect(QPoint(static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top))),
                 QPoint(static_cast<int>(std::lround(r.right)), static_cast<int>(std::lround(r.bottom))));
}

void ChartWidget::paintAll(QPainter& painter, const QSize& size) {
    const QScopedValueRollback<bool> painting(painting_, true);
    // The same font the layout was measured with; another one would make texts miss their places.
    painter.setFont(font());
    if (prePaint_)
        prePaint_();
    // The hook may have changed what the layout depends on.
    const ChartLayout& l = renderLayout_ ? *renderLayout_ : layoutFor(size);
    painter_.paint(painter, model_, l);
    if (postPaint_) {
        // Pen, clip or transform changes made by the hook end here.
        painter.save();
        postPaint_(painter);
        painter.restore();
    }
}

void ChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAll(painter, size());
}

void ChartWidget::renderChart(QPainter& painter, const QRect& target) {
    // Laid out before the hook so that its geometry queries already answer for the target.
    renderLayoutStore_.emplace(model_, target.width(), target.height(), QtTextMetrics(font()));
    // Points into the store, so it also sees the layout that is built there again after the hook.
    renderLayout_ = &*renderLayoutStore_;
    printing_ = true;
    const QScopedValueRollback<bool> painting(painting_, true);
    painter.save();
    // The layout starts at 0,0, so the origin moves to the target's corner; the clip is then given
    // in the moved coordinates.
    painter.translate(target.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), target.size()));
    if (prePaint_)
        prePaint_();
    // The pre-paint hook may have changed the axes: lay out again for what is painted.
    renderLayoutStore_.emplace(model_, target.width(), target.height(), QtTextMetrics(font()));
    painter.setFont(font());
    painter_.paint(painter, model_, *renderLayout_);
    if (postPaint_) {
        painter.save();
        postPaint_(painter);
        painter.restore();
    }
    painter.restore();
    printing_ = false;
    // From here layout() answers for the widget's own size again.
    renderLayout_ = nullptr;
}

QImage ChartWidget::renderToImage() { return renderToImage(size()); }

QImage ChartWidget::renderToImage(const QSize& size) {
    // QPainter cannot draw on an empty image, so a size of 0 by 0 gives one pixel. A new QImage
    // holds undefined pixels until it is filled.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderChart(painter, QRect(QPoint(0, 0), image.size()));
    return image;
}

void ChartWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void ChartWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Neither the layout revision nor the size shows a font change, so it needs a flag of its
        // own.
        fontChanged_ = true;
        update();
    }
    QWidget::changeEvent(event);
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        emit chartMouseDown(at.x(), at.y());
    }
    event->accept();
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Read and cleared before the signals, so a slot that runs an event loop does not meet a
        // stale press. Released outside, a press gives chartMouseUp but no chartClicked.
        const bool wasDown = leftDown_;
        leftDown_ = false;
        emit chartMouseUp(at.x(), at.y());
        if (wasDown && rect().contains(at))
            emit chartClicked(at.x(), at.y());
    } else if (event->button() == Qt::RightButton && rect().contains(at)) {
        emit chartRightClicked(at.x(), at.y());
    }
    event->accept();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit chartMouseMoved(at.x(), at.y());
    event->accept();
}

} // namespace platform::chart
