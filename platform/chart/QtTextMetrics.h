/*
 * Answers the geometry's questions about text sizes from one QFont, whose metrics are taken at
 * construction, so a changed font needs a new object.
 */
#pragma once

#include "platform/chart/TextMetrics.h"

#include <QFont>
#include <QFontMetricsF>

namespace platform::chart {

// Text sizes from a Qt font.
class QtTextMetrics : public TextMetrics {
public:
    explicit QtTextMetrics(const QFont& font) : metrics_(font) {}
    double textWidth(const std::wstring& text) const override;
    double lineHeight() const override { return metrics_.height(); }

private:
    QFontMetricsF metrics_;
};

} // namespace platform::chart
