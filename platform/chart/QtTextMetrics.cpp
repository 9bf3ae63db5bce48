/*
 * Measures a text as the font's horizontal advance, converting the wide string to QString first.
 */
#include "platform/chart/QtTextMetrics.h"

#include <QString>

namespace platform::chart {

double QtTextMetrics::textWidth(const std::wstring& text) const {
    return metrics_.horizontalAdvance(QString::fromStdWString(text));
}

} // namespace platform::chart
