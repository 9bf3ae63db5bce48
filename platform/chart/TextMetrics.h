#pragma once

#include <string>

namespace platform::chart {

// How large texts are in the font the chart draws with; the geometry asks, the widget answers
// from its font, tests answer with fixed sizes.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual double textWidth(const std::wstring& text) const = 0;
    virtual double lineHeight() const = 0;
};

} // namespace platform::chart
