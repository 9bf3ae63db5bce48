#include "platform/chart/ValueFormat.h"

#include <cmath>
#include <cwchar>

namespace platform::chart {

std::wstring ValueFormat::number(double value) {
    if (!std::isfinite(value))
        return L"";
    wchar_t text[64];
    const double whole = std::round(value);
    // Labels are steps added to a minimum and scaled by a factor: tolerate the rounding that leaves.
    if (std::fabs(value) < 1e15 && std::fabs(value - whole) <= 1e-9 * std::fmax(1.0, std::fabs(value))) {
        std::swprintf(text, 64, L"%.0f", whole == 0 ? 0.0 : whole);
    } else {
        std::swprintf(text, 64, L"%.6g", value);
    }
    return text;
}

std::wstring ValueFormat::pointValue(const std::wstring& format, double value) {
    std::wstring out;
    const std::wstring v = number(value);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'v') {
            out += v;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace platform::chart
