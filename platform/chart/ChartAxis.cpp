/*
 * Stores one axis's settings and works out its divisions, minor ticks and labels from them. Each
 * setter that accepts its value stores it and then notifies through changed(); a refused one does
 * neither. Nothing derived is cached, so setters may come in any order.
 */
#include "platform/chart/ChartAxis.h"

#include "platform/chart/ValueFormat.h"

#include <cmath>

namespace platform::chart {

ChartAxis::ChartAxis(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

// Runs after the new value is stored, so a listener can read it at once; setting an equal value
// notifies too.
void ChartAxis::changed() {
    if (onChange_)
        onChange_();
}

bool ChartAxis::setMinimum(double v) {
    if (!std::isfinite(v))
        return false;
    min_ = v;
    changed();
    return true;
}

bool ChartAxis::setMaximum(double v) {
    if (!std::isfinite(v))
        return false;
    max_ = v;
    changed();
    return true;
}

bool ChartAxis::setStep(double v) {
    if (!std::isfinite(v))
        return false;
    step_ = v;
    changed();
    return true;
}

bool ChartAxis::setMinorStep(double v) {
    if (!std::isfinite(v))
        return false;
    minorStep_ = v;
    changed();
    return true;
}

bool ChartAxis::setLabelFactor(double v) {
    if (!std::isfinite(v))
        return false;
    factor_ = v;
    changed();
    return true;
}

bool ChartAxis::setLabelText(int position, std::wstring text) {
    if (position < 0 || position > kMaxLabelPosition)
        return false;
    texts_[position] = std::move(text);
    changed();
    return true;
}

// Null means no text was set, while an empty string means a blank position. The pointer is invalid
// after clearLabelTexts().
const std::wstring* ChartAxis::labelText(int position) const {
    auto it = texts_.find(position);
    return it == texts_.end() ? nullptr : &it->second;
}

void ChartAxis::clearLabelTexts() {
    texts_.clear();
    changed();
}

void ChartAxis::setLabelStyle(std::uint32_t style) {
    labelStyle_ = style;
    changed();
}

void ChartAxis::setProperty(AxisProperty p, int value) {
    props_[static_cast<int>(p)] = value;
    changed();
}

int ChartAxis::property(AxisProperty p) const { return props_[static_cast<int>(p)]; }

// Zero shows no grid and a negative value a line at every position; 3 gives positions 0, 3, 6 and
// so on.
bool ChartAxis::gridAt(int position) const {
    const int g = props_[1];
    if (g == 0)
        return false;
    if (g < 0)
        return true;
    return position % g == 0;
}

void ChartAxis::setLineColour(Colour c) {
    lineColour_ = c;
    changed();
}

void ChartAxis::setGridColour(Colour c) {
    gridColour_ = c;
    changed();
}

void ChartAxis::setLabelColour(Colour c) {
    labelColour_ = c;
    changed();
}

double ChartAxis::effectiveStep() const {
    const double span = high() - low();
    // On a span of 100, a step of 0.05 would need 2000 divisions, over the limit, so the step
    // becomes 10.
    if (step_ > 0 && span / step_ <= kMaxDivisions)
        return step_;
    return span / 10;
}

int ChartAxis::divisionCount() const {
    // For example, 0.3 / 0.1 comes out just under 3 and would lose its last division without the
    // margin.
    const double n = (high() - low()) / effectiveStep();
    // A span that is a whole number of steps up to rounding keeps its last position.
    return static_cast<int>(std::floor(n + 1e-6));
}

std::vector<double> ChartAxis::minorTickValues() const {
    std::vector<double> out;
    const double span = high() - low();
    if (!(minorStep_ > 0) || span / minorStep_ > kMaxDivisions * 10.0)
        return out;
    const int n = static_cast<int>(std::floor(span / minorStep_ + 1e-6));
    out.reserve(static_cast<std::size_t>(n) + 1);
    // Multiplying from low() keeps rounding errors from adding up along the axis.
    for (int i = 0; i <= n; ++i)
        out.push_back(low() + i * minorStep_);
    return out;
}

std::vector<AxisLabel> ChartAxis::labels() const {
    std::vector<AxisLabel> out;
    const int n = divisionCount();
    for (int i = 0; i <= n; ++i) {
        const double value = positionValue(i);
        const std::wstring* text = labelText(i);
        if (text) {
            if (!text->empty())
                out.push_back({i, value, *text});
        } else if (!textOnly()) {
            // Only the shown text is scaled: at factor 1/60 the value 120 reads 2 but keeps its
            // place.
            out.push_back({i, value, ValueFormat::number(value * factor_)});
        }
    }
    return out;
}

} // namespace platform::chart
