#pragma once

#include "kestrane/src/charts/CTimeChartControl.h"

namespace charts {

class CChartSettingsDCvT;

// The duty-cycle-over-time panel: the range, and per trace the channel it follows and its statistic.
class CChartControlDCvT : public CTimeChartControl {
public:
    static constexpr int kChannel0 = 240;

    CChartControlDCvT(plots::CGraphWnd& graph, CChartSettingsDCvT& settings, QWidget* parent = nullptr);

protected:
    void BuildGrid() override;
    std::int32_t Range() const override;
    void SetRange(std::int32_t seconds, const std::wstring& text) override;
    // Traces on channels no longer monitored move to the empty channel and their rows reopen.
    void UpdateTraceItems() override;
    void TraceItemChosen(int row, const std::wstring& name) override;

private:
    CChartSettingsDCvT& duty_;
};

} // namespace charts
