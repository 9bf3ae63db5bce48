/*
 * Turns a chart model and a finished layout into QPainter calls, back to front, so that later
 * layers cover earlier ones. The layout supplies the geometry (plot rectangle, value-to-pixel
 * maps, bar and pie shapes, label places); the model supplies colours, texts and switches. For
 * line and bar charts, bands, grid, series and constant lines are drawn inside a clip on the plot,
 * then axes and point labels without it. A pie takes a path of its own. Message, border and
 * annotations then follow for every kind.
 */
#include "platform/chart/ChartPainter.h"

#include "platform/chart/ChartModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>

namespace platform::chart {

namespace {

// Built from two corners, since the source holds edges and no size; as a floating-point rectangle
// it keeps right and bottom exactly as given.
QRectF qrect(const PixelRect& r) { return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)); }

Qt::PenStyle penStyle(int style) {
    // LineStyle has int as its underlying type, so casting a number that has no enumerator is well
    // defined; such a number falls to the default and draws solid, as 0 does.
    switch (static_cast<LineStyle>(style)) {
    case LineStyle::Dash: return Qt::DashLine;
    case LineStyle::Dot: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
    case LineStyle::DashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

// A width of 0, which a constant line may carry, is raised to 1. Being cosmetic, the pen keeps its
// width in device pixels even under a scaled painter.
QPen cosmeticPen(const QColor& colour, int width = 1, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, std::max(1, width), style, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

// Pixel rows and columns of one-pixel lines, so that they land on whole pixels.
double crisp(double v) { return std::floor(v) + 0.5; }

} // namespace

void ChartPainter::paint(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    p.save();
    // Without smoothing, a line placed by crisp fills a single pixel row: 12.0 and 12.9 both
    // become 12.5, the middle of row 12. paintPie switches smoothing on for its round edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF whole(0, 0, l.width(), l.height());
    // Has to reach the whole control, because the widget tells Qt not to clear the background
    // before a paint.
    p.fillRect(whole, qcolor(m.controlColour()));

    if (m.kind() == ChartKind::Pie) {
        paintPie(p, m, l);
    } else {
        p.fillRect(qrect(l.plot()), qcolor(m.backgroundColour()));
        p.save();
        // One pixel wider and taller than the plot: with the right edge at 200, crisp puts a line
        // there at 200.5, in pixel column 200, which a clip ending at 200 would cut off.
        p.setClipRect(qrect(l.plot()).adjusted(0, 0, 1, 1));
        paintBands(p, m, l);
        paintGrid(p, m, l);
        if (m.kind() == ChartKind::Bars)
            paintBars(p, m, l);
        else
            paintLines(p, m, l);
        paintConstantLines(p, m, l);
        // Drops the plot clip before the axes, whose ticks and labels lie outside the plot. Point
        // labels near the top edge may also reach beyond it.
        p.restore();
        paintAxes(p, m, l);
        paintPointLabels(p, m, l);
    }
    paintMessage(p, m, l);
    if ((m.style() & kStyleNoBorder) == 0) {
        p.setPen(cosmeticPen(qcolor(m.elementColour(Element::Frame))));
        // A pie leaves the brush of its last slice set; without this reset drawRect would fill the
        // whole control with it.
        p.setBrush(Qt::NoBrush);
        // The half-pixel offset and the size less one keep the border inside the control: at width
        // 100 it runs from 0.5 to 99.5, so in columns 0 and 99. The lower limit of 0 stops tiny
        // controls from giving a negative size.
        p.drawRect(QRectF(0.5, 0.5, std::max(0.0, l.width() - 1), std::max(0.0, l.height() - 1)));
    }
    paintAnnotations(p, m);
    p.restore();
}

void ChartPainter::paintBands(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const PixelRect& plot = l.plot();
    for (int i = 0; i < m.bandCount(); ++i) {
        const Band& b = m.band(i);
        // A band needs both ends; one that is missing, infinite or NaN drops the whole band.
        if (isNoPoint(b.from) || isNoPoint(b.to))
            continue;
        QRectF r;
        // An axis number other than X is treated as the value axis.
        if (b.axis == static_cast<int>(AxisId::X)) {
            const double x0 = l.xMap().map(b.from);
            const double x1 = l.xMap().map(b.to);
            // min and max let a band be given in either order and cope with a pixel axis that runs
            // against its values. The extra pixel carries the band under the frame line at the far
            // edge.
            r = QRectF(QPointF(std::min(x0, x1), plot.top), QPointF(std::max(x0, x1), plot.bottom + 1));
        } else {
            const double y0 = l.yMap().map(b.from);
            const double y1 = l.yMap().map(b.to);
            r = QRectF(QPointF(plot.left, std::min(y0, y1)), QPointF(plot.right + 1, std::max(y0, y1)));
        }
        p.fillRect(r, qcolor(b.colour));
    }
}

void ChartPainter::paintGrid(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const PixelRect& plot = l.plot();
    const ChartAxis& y = m.axis(AxisId::Value);
    p.setPen(cosmeticPen(qcolor(y.gridColour())));
    // With 4 divisions paintAxes ticks positions 0 to 4, while the grid takes 1 to 4 and leaves
    // position 0 out.
    for (int i = 1; i < y.divisionCount() + 1; ++i) {
        if (!y.gridAt(i))
            continue;
        const double py = crisp(l.yMap().map(y.positionValue(i)));
        // Leaves out positions that map above the plot; with the top at 10, a line at 9.5 still
        // passes and is then clipped, one at 8.5 is skipped.
        if (py > plot.top - 1)
            p.drawLine(QPointF(plot.left, py), QPointF(plot.right, py));
    }
    const ChartAxis& x = m.axis(AxisId::X);
    p.setPen(cosmeticPen(qcolor(x.gridColour())));
    // Bar charts have one position per category, so 4 categories use 0 to 3. Line charts go by
    // divisions, so 4 of them use 1 to 4. The two ends must change together with the loop's start.
    const int last = m.kind() == ChartKind::Bars ? l.categoryCount() - 1 : x.divisionCount();
    for (int i = m.kind() == ChartKind::Bars ? 0 : 1; i <= last; ++i) {
        if (!x.gridAt(i))
            continue;
        const double px = crisp(l.xMap().map(x.positionValue(i)));
        if (px < plot.right + 1)
            p.drawLine(QPointF(px, plot.top), QPointF(px, plot.bottom));
    }
}

// Draws each visible series as runs of neighbouring points, so that a missing point leaves a gap
// instead of being bridged.
void ChartPainter::paintLines(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const LinearMap xm = l.xMap();
    const LinearMap ym = l.yMap();
    const int width = std::max(1, m.layoutProperty(LayoutProperty::D));
    const int points = m.pointCount();
    // Far outside the plot a coordinate only needs to stay outside it; keeps QPainter's fixed point sane.
    const double lo = -1e6;
    const double hi = 1e6;
    for (int s = 0; s < m.seriesCount(); ++s) {
        if (!m.isSeriesVisible(s))
            continue;
        p.setPen(cosmeticPen(qcolor(m.seriesColour(s)), width));
        run_.clear();
        // Draws the points gathered so far and starts a new run. A polyline needs two points, so a
        // lone one is drawn as a dot: the values 1, 2, none, 4 give one line and one dot.
        auto flush = [&] {
            if (run_.size() > 1)
                p.drawPolyline(run_.data(), static_cast<int>(run_.size()));
            else if (run_.size() == 1)
                p.drawPoint(run_.front());
            run_.clear();
        };
        for (int i = 0; i < points; ++i) {
            const double xv = m.xValue(s, i);
            const double yv = m.value(s, i);
            // Must come before the mapping: the clamp below would turn the no-point value into an
            // ordinary far-off coordinate and draw a spike to it, and NaN would pass through the
            // clamp unchanged.
            if (isNoPoint(xv) || isNoPoint(yv)) {
                flush();
                continue;
            }
            run_.emplace_back(std::clamp(xm.map(xv), lo, hi), std::clamp(ym.map(yv), lo, hi));
        }
        // The last run has no gap after it to end it.
        flush();
    }
}

void ChartPainter::paintBars(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    // Refills bars_, which paintPointLabels also uses, so nothing may rely on its content between
    // calls.
    l.barSegments(m, bars_);
    for (const BarSegment& b : bars_) {
        const QColor c = qcolor(m.seriesColour(b.series));
        // fillRect uses no pen, so a bar covers just its rectangle, with no outline around it.
        p.fillRect(qrect(b.rect), c);
    }
}

void ChartPainter::paintPie(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const PixelPoint c = l.pieCentre();
    const double r = l.pieRadius();
    const QRectF box(c.x - r, c.y - r, 2 * r, 2 * r);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(cosmeticPen(qcolor(m.elementColour(Element::Frame))));
    l.pieSlices(m, slices_);
    // With nothing to share out, the empty outline still shows where the pie stands.
    if (slices_.empty()) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        return;
    }
    for (const PieSlice& s : slices_) {
        // Slices are points, not series, so the colour list is indexed by point here: point 2
        // takes the colour of series 2.
        p.setBrush(qcolor(m.seriesColour(s.point)));
        // A single slice is drawn as an ellipse because drawPie would add a radius line from the
        // centre to the rim.
        if (slices_.size() == 1)
            p.drawEllipse(box);
        else
            p.drawPie(box, static_cast<int>(std::lround(s.startDegrees * 16)),
                      static_cast<int>(std::lround(s.spanDegrees * 16)));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!m.hasPointLabels())
        return;
    p.setPen(qcolor(m.elementColour(Element::Text)));
    const QFontMetricsF fm(p.font());
    // Distance from the pie's centre to the middle of a label. With radius 100, distance 4 and
    // text height 16 it is 112, so a label straight above the pie ends 4 pixels off the rim. A
    // negative distance counts as 0.
    const double out = r + std::max(0, m.layoutProperty(LayoutProperty::E)) + fm.height() / 2;
    for (const PieSlice& s : slices_) {
        const QString text = QString::fromStdWString(m.pointLabel(0, s.point));
        if (text.isEmpty())
            continue;
        // The middle of the slice in radians: start 0 and span 90 give 45 degrees. The sine is
        // subtracted below because pixel rows grow downwards, which puts that label up and to the
        // right, beside its slice.
        const double mid = (s.startDegrees + s.spanDegrees / 2) * M_PI / 180;
        const QPointF at(c.x + out * std::cos(mid), c.y - out * std::sin(mid));
        const double w = fm.horizontalAdvance(text);
        p.drawText(QRectF(at.x() - w / 2 - 1, at.y() - fm.height() / 2, w + 2, fm.height()), Qt::AlignCenter, text);
    }
}

void ChartPainter::paintConstantLines(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const PixelRect& plot = l.plot();
    const QFontMetricsF fm(p.font());
    for (int i = 0; i < m.lineCount(); ++i) {
        const ConstantLine& line = m.line(i);
        if (isNoPoint(line.position))
            continue;
        p.setPen(cosmeticPen(qcolor(line.colour), line.width, penStyle(line.style)));
        QPointF labelAt;
        if (line.axis == static_cast<int>(AxisId::X)) {
            const double x = crisp(l.xMap().map(line.position));
            p.drawLine(QPointF(x, plot.top), QPointF(x, plot.bottom));
            // drawText at a point takes the baseline, so the ascent is added to keep the text
            // below the plot's top: top 10 and ascent 12 give baseline 24, with the text starting
            // at 12.
            labelAt = QPointF(x + 3, plot.top + fm.ascent() + 2);
        } else {
            const double y = crisp(l.yMap().map(line.position));
            p.drawLine(QPointF(plot.left, y), QPointF(plot.right, y));
            const QString text = QString::fromStdWString(line.label);
            // The text ends 3 pixels before the right edge, and taking off the descent keeps its
            // lowest strokes 2 pixels above the line.
            labelAt = QPointF(plot.right - fm.horizontalAdvance(text) - 3, y - fm.descent() - 2);
        }
        if (!line.label.empty()) {
            // A new plain pen, so that the line's width and dash pattern do not carry over to the
            // text.
            p.setPen(qcolor(line.colour));
            p.drawText(labelAt, QString::fromStdWString(line.label));
        }
    }
}

void ChartPainter::paintAxes(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    const PixelRect& plot = l.plot();
    const ChartAxis& x = m.axis(AxisId::X);
    const ChartAxis& y = m.axis(AxisId::Value);
    const double left = crisp(plot.left);
    const double bottom = crisp(plot.bottom);

    p.setPen(cosmeticPen(qcolor(m.elementColour(Element::Frame))));
    p.setBrush(Qt::NoBrush);
    // The top and right sides take the frame colour; the left and bottom sides are the axes
    // themselves and take their own line colours below.
    p.drawLine(QPointF(left, crisp(plot.top)), QPointF(crisp(plot.right), crisp(plot.top)));
    p.drawLine(QPointF(crisp(plot.right), crisp(plot.top)), QPointF(crisp(plot.right), bottom));

    p.setPen(cosmeticPen(qcolor(y.lineColour())));
    p.drawLine(QPointF(left, crisp(plot.top)), QPointF(left, bottom));
    if (y.tickMarks()) {
        for (int i = 0; i <= y.divisionCount(); ++i) {
            const double py = crisp(l.yMap().map(y.positionValue(i)));
            p.drawLine(QPointF(left - ChartLayout::kTickLength, py), QPointF(left, py));
        }
    }
    if (y.minorTicks()) {
        for (double v : y.minorTickValues()) {
            const double py = crisp(l.yMap().map(v));
            p.drawLine(QPointF(left - ChartLayout::kMinorTickLength, py), QPointF(left, py));
        }
    }

    p.setPen(cosmeticPen(qcolor(x.lineColour())));
    p.drawLine(QPointF(left, bottom), QPointF(crisp(plot.right), bottom));
    // Same last position as in paintGrid, so that ticks and grid lines agree.
    const int lastTick = m.kind() == ChartKind::Bars ? l.categoryCount() - 1 : x.divisionCount();
    if (x.tickMarks()) {
        for (int i = 0; i <= lastTick; ++i) {
            const double px = crisp(l.xMap().map(x.positionValue(i)));
            p.drawLine(QPointF(px, bottom), QPointF(px, bottom + ChartLayout::kTickLength));
        }
    }
    if (x.minorTicks()) {
        for (double v : x.minorTickValues()) {
            const double px = crisp(l.xMap().map(v));
            // No clip is active here, so minor ticks past the right edge have to be left out by
            // hand.
            if (px <= plot.right + 1)
                p.drawLine(QPointF(px, bottom), QPointF(px, bottom + ChartLayout::kMinorTickLength));
        }
    }

    const double h = l.lineHeight();
    // With tick marks off, the labels move up to the frame by the tick length. The layout's
    // margins have to fit the same sum of tick, gap and label.
    const double yTick = y.tickMarks() ? ChartLayout::kTickLength : 0;
    p.setPen(qcolor(y.labelColour()));
    for (const PlacedLabel& label : l.yLabels()) {
        // The right edge comes out at plot.left - yTick - gap: with the plot at 60, no ticks, gap
        // 4 and width 20, the box runs from 35 to 56 and is centred on the label's row.
        const QRectF r(plot.left - yTick - l.labelGap() - label.width - 1, label.at - h / 2, label.width + 1, h);
        p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdWString(label.label.text));
    }
    const double xTick = x.tickMarks() ? ChartLayout::kTickLength : 0;
    const double top = plot.bottom + xTick + l.labelGap();
    const bool bars = m.kind() == ChartKind::Bars;
    p.setPen(qcolor(x.labelColour()));
    for (const PlacedLabel& label : l.xLabels()) {
        QString text = QString::fromStdWString(label.label.text);
        double w = label.width;
        // A category name wider than its category would run into its neighbours, so it is
        // shortened with an ellipsis. Line charts keep the full text.
        if (bars && w > l.categoryWidth()) {
            text = QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, l.categoryWidth());
            w = l.categoryWidth();
        }
        const QRectF r(label.at - w / 2 - 1, top, w + 2, h);
        p.drawText(r, Qt::AlignCenter, text);
    }
}

void ChartPainter::paintPointLabels(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    if (!m.hasPointLabels())
        return;
    const QFontMetricsF fm(p.font());
    const double gap = std::max(0, m.layoutProperty(LayoutProperty::E));
    p.setPen(qcolor(m.elementColour(Element::Text)));
    // Centres a text on cx with its lower edge one gap over the given row: row 100, gap 4 and
    // height 16 give a box from 80 to 96. Empty labels are passed over, so callers need not test
    // them.
    auto draw = [&](const std::wstring& label, double cx, double above) {
        if (label.empty())
            return;
        const QString text = QString::fromStdWString(label);
        const double w = fm.horizontalAdvance(text);
        p.drawText(QRectF(cx - w / 2 - 1, above - gap - fm.height(), w + 2, fm.height()), Qt::AlignCenter, text);
    };
    if (m.kind() == ChartKind::Bars) {
        // Computed anew instead of relying on paintBars having run before. In a stacked chart each
        // segment carries its label at its own top.
        l.barSegments(m, bars_);
        for (const BarSegment& b : bars_)
            draw(m.pointLabel(b.series, b.point), (b.rect.left + b.rect.right) / 2, b.rect.top);
        return;
    }
    for (int s = 0; s < m.seriesCount(); ++s) {
        if (!m.isSeriesVisible(s))
            continue;
        for (int i = 0; i < m.pointCount(); ++i) {
            PixelPoint at;
            // Without a clip, the label of a point outside the plot would land on the axes or
            // margins, so the point itself must lie inside.
            if (l.valueToPixel(m.xValue(s, i), m.value(s, i), at) && l.plot().contains(at.x, at.y))
                draw(m.pointLabel(s, i), at.x, at.y);
        }
    }
}

void ChartPainter::paintMessage(QPainter& p, const ChartModel& m, const ChartLayout& l) {
    if (m.message().empty())
        return;
    const PixelRect& plot = l.plot();
    int align = Qt::AlignHCenter | Qt::TextWordWrap;
    switch (m.messagePosition()) {
    case MessagePosition::Top: align |= Qt::AlignTop; break;
    case MessagePosition::Bottom: align |= Qt::AlignBottom; break;
    case MessagePosition::Centre: align |= Qt::AlignVCenter; break;
    }
    p.setPen(qcolor(m.elementColour(Element::Text)));
    // The 4-pixel inset keeps wrapped text off the frame.
    p.drawText(qrect(plot).adjusted(4, 4, -4, -4), align, QString::fromStdWString(m.message()));
}

void ChartPainter::paintAnnotations(QPainter& p, const ChartModel& m) {
    // Annotations are held in control pixels, so no layout is needed and they stay put when axes
    // or margins change. Later entries cover earlier ones.
    for (const auto& [id, a] : m.annotations()) {
        if (!a.visible)
            continue;
        const QRectF r = qrect(a.rect);
        const QColor c = qcolor(a.colour);
        if (a.kind == Annotation::Kind::Marker) {
            // A diamond filling the box.
            const QPointF pts[4] = {QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                    QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())};
            p.setPen(cosmeticPen(c));
            p.setBrush(c);
            p.drawPolygon(pts, 4);
        } else {
            p.setPen(c);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdWString(a.text));
        }
    }
}

} // namespace platform::chart
