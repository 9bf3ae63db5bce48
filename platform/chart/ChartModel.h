#pragma once

#include "platform/chart/ChartAxis.h"
#include "platform/chart/ChartTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::chart {

// Everything a chart shows: its kind and looks, series data, bands, constant lines, axes, message
// and annotations. Data are written through data sets: what is written between openDataSet and
// closeDataSet is held aside and shown at the close; a write outside an open set shows at once.
// Writes of the same shape reuse their storage, so a chart fed sweep after sweep keeps its memory.
// Calls that cannot be honoured (unknown kinds and codes, indexes out of range) answer false and
// change nothing.
class ChartModel {
public:
    static constexpr int kMaxSeries = 1024;
    static constexpr int kMaxPoints = 1 << 20;
    static constexpr std::size_t kMaxCells = std::size_t{16} << 20;
    static constexpr int kMaxBands = 1024;
    static constexpr int kMaxLines = 1024;

    ChartModel();
    ChartModel(const ChartModel&) = delete;
    ChartModel& operator=(const ChartModel&) = delete;

    // Called after every change that shows (the widget repaints then).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Counts every change that shows, and every change that moves the plot area or the labels.
    std::uint64_t revision() const { return revision_; }
    std::uint64_t layoutRevision() const { return layoutRevision_; }

    // Chart.
    void setKind(ChartKind kind);
    bool setKind(int kind);
    ChartKind kind() const { return kind_; }
    void setStyle(std::uint32_t style);
    std::uint32_t style() const { return style_; }
    void setLayoutProperty(LayoutProperty p, int value);
    int layoutProperty(LayoutProperty p) const { return layout_[static_cast<int>(p)]; }
    bool stacked() const { return layoutProperty(LayoutProperty::C) == 1; }
    bool applyMode(int mode);
    void setControlColour(Colour c);     // around the plot
    void setBackgroundColour(Colour c);  // the plot area
    Colour controlColour() const { return controlColour_; }
    Colour backgroundColour() const { return backgroundColour_; }
    bool setElementColour(int index, Colour c);
    Colour elementColour(Element e) const { return e == Element::Text ? textColour_ : frameColour_; }
    void setPointValueFormat(std::wstring format);
    const std::wstring& pointValueFormat() const { return pointFormat_; }
    // The point's value through the point value format; empty for a point that is not drawn.
    std::wstring pointValueText(int series, int point) const;
    // Bar width in per cent of one category (50 by default, 1 to 100).
    void setBarWidthPercent(double percent);
    double barWidthPercent() const { return barPercent_; }

    // Data sets. Values and XValues: count1 = series (0 keeps the current count), count2 = points.
    // Lines, SeriesColours, Bands: count1 = number of entries.
    bool openDataSet(DataSet set, int count1 = 0, int count2 = 0);
    bool openDataSet(int set, int count1, int count2);
    bool closeDataSet(int code);
    bool isOpen(DataSet set) const;

    // Points (as shown; while a set is open, reads still give what is shown).
    int seriesCount() const { return values_.series; }
    int pointCount() const { return values_.points; }
    bool setValue(int series, int point, double v);
    double value(int series, int point) const {
        return inside(values_, series, point) ? values_.cells[cell(values_, series, point)] : kNoPoint;
    }
    bool setXValue(int series, int point, double x);
    // The point's x value: as written, or the point index when the series has none.
    double xValue(int series, int point) const {
        return inside(xs_, series, point) ? xs_.cells[cell(xs_, series, point)] : static_cast<double>(point);
    }
    bool setPointLabel(int series, int point, std::wstring text);
    const std::wstring& pointLabel(int series, int point) const;
    bool hasPointLabels() const { return !labels_.empty(); }
    bool setSeriesColour(int series, Colour c);
    Colour seriesColour(int series) const;
    bool setSeriesVisible(int series, bool visible);
    bool isSeriesVisible(int series) const;

    // Bands and constant lines.
    int bandCount() const { return static_cast<int>(bands_.size()); }
    const Band& band(int i) const { return bands_.at(static_cast<std::size_t>(i)); }
    bool setBand(int i, const Band& band);
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const ConstantLine& line(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
    bool setLine(int i, const ConstantLine& line);
    bool setLinePosition(int i, double position);

    // Axes 0 (values) and 2 (x).
    ChartAxis& axis(AxisId id) { return id == AxisId::Value ? valueAxis_ : xAxis_; }
    const ChartAxis& axis(AxisId id) const { return id == AxisId::Value ? valueAxis_ : xAxis_; }
    ChartAxis* axisByIndex(int index);

    // A message shown over the plot (for example why there is nothing to show).
    void setMessage(MessagePosition position, std::wstring text);
    bool setMessage(int position, std::wstring text);
    void clearMessage();
    const std::wstring& message() const { return message_; }
    MessagePosition messagePosition() const { return messagePosition_; }

    // Annotations, by the id that adding them gave.
    int addAnnotation(const Annotation& a);
    bool setAnnotation(int id, const Annotation& a);
    bool moveAnnotation(int id, double left, double top);
    const Annotation* annotation(int id) const;
    bool removeAnnotation(int id);
    void clearAnnotations();
    const std::vector<std::pair<int, Annotation>>& annotations() const { return annotations_; }

private:
    struct Grid {
        int series = 0;
        int points = 0;
        std::vector<double> cells;
    };

    static bool inside(const Grid& g, int s, int p) { return s >= 0 && p >= 0 && s < g.series && p < g.points; }
    static std::size_t cell(const Grid& g, int s, int p) {
        return static_cast<std::size_t>(s) * static_cast<std::size_t>(g.points) + static_cast<std::size_t>(p);
    }
    static void reshape(Grid& g, int series, int points, bool indexFill);
    void reshapeLabels(std::vector<std::wstring>& labels, int oldSeries, int oldPoints, int series,
                       int points) const;
    bool shapeFor(const Grid& current, int count1, int count2, int& series, int& points) const;
    void changed(bool layout = false);
    Grid& valueTarget() { return valuesOpen_ ? pendingValues_ : values_; }

    std::function<void()> listener_;
    std::uint64_t revision_ = 0;
    std::uint64_t layoutRevision_ = 0;

    ChartKind kind_ = ChartKind::Lines;
    std::uint32_t style_ = 0;
    int layout_[5] = {8, 4, 0, 1, 4};
    Colour controlColour_ = Colour::fromRgb(240, 240, 240);
    Colour backgroundColour_ = Colour::fromRgb(255, 255, 255);
    Colour frameColour_ = Colour::fromRgb(0, 0, 0);
    Colour textColour_ = Colour::fromRgb(0, 0, 0);
    std::wstring pointFormat_ = L"%v";
    double barPercent_ = 50;

    Grid values_, pendingValues_;
    Grid xs_, pendingXs_;
    std::vector<std::wstring> labels_, pendingLabels_; // shaped as the values when any label was set
    bool valuesOpen_ = false;
    bool xsOpen_ = false;

    std::vector<Colour> colours_, pendingColours_;
    bool coloursOpen_ = false;
    std::vector<char> visible_;

    std::vector<Band> bands_, pendingBands_;
    bool bandsOpen_ = false;
    std::vector<ConstantLine> lines_, pendingLines_;
    bool linesOpen_ = false;

    ChartAxis valueAxis_;
    ChartAxis xAxis_;

    std::wstring message_;
    MessagePosition messagePosition_ = MessagePosition::Centre;

    std::vector<std::pair<int, Annotation>> annotations_;
    int nextAnnotation_ = 1;
};

} // namespace platform::chart
