/*
 * Paints a segmented level meter whose numbers and geometry come from LevelMeterModel. The setters
 * change the model and schedule a repaint, and paintEvent then reads everything back from the
 * model. The background colour and the unit are copies taken in DrawBackground, so a new unit or
 * palette shows only after that call.
 */
#include "kestrane/src/channels/CLevelMeter.h"

#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/core/ResourceText.h"

#include <QFont>
#include <QPainter>

namespace {
// The model's right and bottom edges are exclusive while QRect's corner points are inclusive: left
// 10 and right 20 become pixels 10 to 19, a width of 10.
QRect ToQt(const LevelMeterModel::Rect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
} // namespace

CLevelMeter::CLevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(GetSize());
    setAccessibleName(QStringLiteral("Signal Level"));
    unit_ = QString::fromStdWString(LoadResString(channels::ids::kUnitDbm));
    // Must follow the loading of unit_, because it copies the unit into the one the scale is drawn
    // with.
    DrawBackground();
}

QColor CLevelMeter::ColourOf(LevelMeterModel::Colour colour) {
    switch (colour) {
    case LevelMeterModel::kLow: return {0, 250, 0};
    case LevelMeterModel::kMiddle: return {254, 254, 0};
    case LevelMeterModel::kHigh: return {250, 0, 0};
    default: return {168, 168, 168};
    }
}

QColor CLevelMeter::SetLevel(int level) {
    const LevelMeterModel::Colour zone = model_.SetLevel(level);
    update(ToQt(LevelMeterModel::PeakColumn()));
    return ColourOf(zone);
}

void CLevelMeter::SetPeak(int peak) {
    model_.SetPeak(peak);
    update(ToQt(LevelMeterModel::PeakColumn()));
}

void CLevelMeter::SetRange(int a, int b) {
    model_.SetRange(a, b);
    // A new range affects the scale as well, so the whole widget is repainted and not just the
    // column.
    update();
}

void CLevelMeter::DrawBackground() {
    background_ = palette().color(QPalette::Window);
    scaleUnit_ = unit_;
    update();
}

void CLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Frame: grey edges, a white one inside, then the background.
    p.fillRect(rect(), QColor(168, 168, 168));
    // Each fill is one pixel smaller on every side, which leaves the previous colour visible as a
    // one-pixel ring.
    p.fillRect(rect().adjusted(1, 1, -1, -1), Qt::white);
    p.fillRect(rect().adjusted(2, 2, -2, -2), background_);
    // Scale: ticks hanging on a line along the column's right edge, labels right-aligned.
    const QRect scale = ToQt(LevelMeterModel::ScaleColumn());
    const std::vector<LevelMeterModel::Label> labels = model_.Labels();
    p.setPen(palette().color(QPalette::WindowText));
    QFont small = font();
    small.setPixelSize(9);
    p.setFont(small);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int y = labels[i].y;
        p.drawLine(scale.left(), y, scale.right() + 1, y);
        // The text box is 14 pixels high and centred on the tick: a tick at 50 gets a box from 43
        // to 56.
        p.drawText(QRect(0, y - 7, scale.left() - 2, 14), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   QStringLiteral("%1 %2").arg(labels[i].value).arg(scaleUnit_));
        if (i + 1 < labels.size()) p.drawLine(scale.right() + 1, y, scale.right() + 1, labels[i + 1].y);
    }
    // Segments, and the peak marker around the peak's segment.
    const int peak = model_.PeakIndex();
    for (int k = 0; k < LevelMeterModel::kSegments; ++k) {
        // The marker is drawn before its segment so that the segment's colour lands on top of the
        // marker's background fill.
        if (k == peak) {
            const QRect marker = ToQt(LevelMeterModel::PeakRect(k));
            p.setPen(Qt::black);
            p.setBrush(background_);
            p.drawRect(marker.adjusted(0, 0, -1, -1));
            p.setBrush(Qt::NoBrush);
        }
        p.fillRect(ToQt(LevelMeterModel::SegmentRect(k)), ColourOf(model_.SegmentColour(k)));
    }
}
