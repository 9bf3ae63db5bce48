#pragma once

#include "kestrane/src/charts/CChartWndCfx.h"
#include "kestrane/src/charts/TimeTrace.h"

#include <array>
#include <optional>

namespace charts {

// A chart of up to four rows over the last span of seconds: each row reads its own stream, keeps a
// bounded point list with breaks where samples are missing, and the chart redraws 20 ms after new
// samples; a tooltip shows the values at the time under the cursor.
class CTimeChartWnd : public CChartWndCfx {
    Q_OBJECT

public:
    static constexpr int kRows = 4;

    CTimeChartWnd(plots::GraphEnvironment& env, std::unique_ptr<plots::CGraphSettings> settings,
                  QWidget* parent = nullptr);

    void ConfigureChart() override;
    void UpdateChart() override;
    bool HasExportData() const override;
    void WriteExportData(std::wstring& sink) const override;
    double GetStartX() const override { return static_cast<double>(now_ - Range()); }
    double GetStopX() const override { return static_cast<double>(now_); }
    double GetBottomY() const override;
    double GetTopY() const override;
    std::wstring GetSpanCaption() const override;
    std::wstring GetSpanText() const override;
    // The row's points (empty when the row never opened).
    const std::deque<TimeTrace::Point>& RowPoints(int row) const;
    std::int64_t Now() const { return now_; }

protected:
    virtual std::int32_t Range() const = 0;
    virtual bool RowHasStream(int row) const = 0;
    // A value as the tooltip and the export write it.
    virtual std::wstring FormatValue(double v) const = 0;
    virtual double ClampValue(double v) const { return v; }
    // The value axis after drawing, with the largest value drawn.
    virtual void ApplyValueAxis(double largest) = 0;
    std::wstring GetToolTipText(int x, int y) override;
    // The row's list, made for the stream's period on opening.
    TimeTrace& ResetRow(int row, TimeTrace trace);
    TimeTrace* Row(int row);
    // Arms the 20-ms redraw and records the row's point count; the row's status.
    int AfterRowRead(int row);

    std::array<bool, kRows> historyRead_{};

private:
    void UpdateXAxisLabels();

    std::array<std::optional<TimeTrace>, kRows> rows_;
    std::int64_t now_ = 0;
};

} // namespace charts
