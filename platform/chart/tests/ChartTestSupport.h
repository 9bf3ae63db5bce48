#pragma once

#include "platform/chart/ChartModel.h"
#include "platform/chart/TextMetrics.h"

namespace platform::chart::test {

// Every character 7 pixels wide, lines 12 pixels high: margins become plain arithmetic.
class FixedTextMetrics : public TextMetrics {
public:
    double textWidth(const std::wstring& text) const override { return 7.0 * static_cast<double>(text.size()); }
    double lineHeight() const override { return 12; }
};

inline void setRange(ChartModel& m, AxisId id, double lo, double hi, double step) {
    m.axis(id).setMinimum(lo);
    m.axis(id).setMaximum(hi);
    m.axis(id).setStep(step);
}

} // namespace platform::chart::test
