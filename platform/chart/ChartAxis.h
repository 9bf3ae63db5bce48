#pragma once

#include "platform/chart/ChartTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::chart {

// One label an axis shows: at label position `position`, i.e. at value minimum + position x step.
struct AxisLabel {
    int position = 0;
    double value = 0;
    std::wstring text;
};

// Range, label step, label texts and looks of one axis. Setters refuse values no axis can use
// (non-finite numbers, negative positions) and leave the axis unchanged then.
class ChartAxis {
public:
    // More label positions than this fall back to ten divisions.
    static constexpr int kMaxDivisions = 1000;
    static constexpr int kMaxLabelPosition = 100000;

    explicit ChartAxis(std::function<void()> onChange = {});
    ChartAxis(const ChartAxis&) = delete;
    ChartAxis& operator=(const ChartAxis&) = delete;

    // As set; a range whose maximum is not above its minimum is drawn from minimum to minimum + 1.
    bool setMinimum(double v);
    bool setMaximum(double v);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    bool setStep(double v);       // distance between label positions; 0 or less means a tenth of the span
    bool setMinorStep(double v);  // minor ticks; 0 means none
    double step() const { return step_; }
    double minorStep() const { return minorStep_; }
    // Numeric labels show value x factor (a time axis in seconds labelled in minutes uses 1/60).
    bool setLabelFactor(double v);
    double labelFactor() const { return factor_; }

    // A label text replaces the number at its position; an empty text leaves the position blank.
    bool setLabelText(int position, std::wstring text);
    const std::wstring* labelText(int position) const;
    void clearLabelTexts();

    void setLabelStyle(std::uint32_t style);
    std::uint32_t labelStyle() const { return labelStyle_; }
    bool textOnly() const { return (labelStyle_ & kLabelTextOnly) != 0; }
    bool barsFromZero() const { return (labelStyle_ & kLabelBarsFromZero) != 0; }

    void setProperty(AxisProperty p, int value);
    int property(AxisProperty p) const;
    bool minorTicks() const { return props_[0] == 1; }
    bool tickMarks() const { return props_[2] != 0; }
    // Whether a grid line stands at this label position.
    bool gridAt(int position) const;

    void setLineColour(Colour c);
    void setGridColour(Colour c);
    void setLabelColour(Colour c);
    Colour lineColour() const { return lineColour_; }
    Colour gridColour() const { return gridColour_; }
    Colour labelColour() const { return labelColour_; }

    // The range and step as drawn.
    double low() const { return min_; }
    double high() const { return max_ > min_ ? max_ : min_ + 1; }
    double effectiveStep() const;
    // Label positions run from 0 to divisionCount().
    int divisionCount() const;
    double positionValue(int position) const { return low() + position * effectiveStep(); }
    // Minor tick values inside the range (none unless a minor step is set), at most kMaxDivisions x 10.
    std::vector<double> minorTickValues() const;
    // The labels shown, in position order; blank positions are left out.
    std::vector<AxisLabel> labels() const;

private:
    void changed();

    std::function<void()> onChange_;
    double min_ = 0;
    double max_ = 100;
    double step_ = 10;
    double minorStep_ = 0;
    double factor_ = 1;
    std::map<int, std::wstring> texts_;
    std::uint32_t labelStyle_ = 0;
    int props_[3] = {0, -1, 1};
    Colour lineColour_ = Colour::fromRgb(0, 0, 0);
    Colour gridColour_ = Colour::fromRgb(192, 192, 192);
    Colour labelColour_ = Colour::fromRgb(0, 0, 0);
};

} // namespace platform::chart
