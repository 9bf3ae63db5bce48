#pragma once

#include <string>

namespace platform::chart {

// Texts of numbers as the chart shows them: axis labels and point values.
class ValueFormat {
public:
    // Whole numbers without decimals; others with up to six significant digits.
    static std::wstring number(double value);
    // The point value format with every "%v" replaced by the value's text.
    static std::wstring pointValue(const std::wstring& format, double value);
};

} // namespace platform::chart
