#pragma once

#include "kestrane/src/charts/CChartSettingsPvCh.h"
#include "kestrane/src/charts/CChartWndDvCh.h"
#include "kestrane/src/charts/InterferencePower.h"

#include <QRect>

namespace charts {

// Interference power by channel: per selected channel a white column up to the strongest
// interference, a 3-pixel line per category at its strongest power, and in Wi-Fi band mode a cross
// at the strongest own network and a line at -93 dBm. The chart draws only the axes and the line;
// the columns, lines and markers are painted over it.
class CChartWndPvCh : public CChartWndDvCh {
    Q_OBJECT

public:
    static constexpr double kOffset = 100; // a power p stands at p + 100 on the value axis

    explicit CChartWndPvCh(plots::GraphEnvironment& env, QWidget* parent = nullptr);

    std::wstring GetTitle() const override;
    void ConfigureChart() override;
    void UpdateChart() override;
    double GetTopY() const override { return 100; }
    double GetBottomY() const override { return 0; }
    bool HasExportData() const override { return LegendCount() > 0; }
    void WriteExportData(std::wstring& sink) const override;
    void WriteLabelText(std::wstring& sink) const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    std::wstring GetSpanCaption() const override { return {}; }
    std::wstring GetSpanText() const override { return {}; }
    const InterferencePower& Power() const { return power_; }
    // The columns and markers of the last paint, by channel position.
    const std::vector<std::pair<int, QRect>>& Columns() const { return columns_; }
    const std::vector<std::pair<int, QRect>>& Markers() const { return markers_; }

protected:
    std::wstring GetToolTipText(int x, int y) override;
    void OnChartPainted(QPainter& p) override;

private:
    int BarWidth();
    std::wstring ColumnTip(int k) const;

    InterferencePower power_;
    std::vector<InterferencePower::Legend> legendEntries_;
    int wideBandCategory_ = -1;
    int wideBandIndex_ = -1;
    std::vector<std::pair<int, QRect>> columns_;
    std::vector<std::pair<int, QRect>> markers_;
};

} // namespace charts
