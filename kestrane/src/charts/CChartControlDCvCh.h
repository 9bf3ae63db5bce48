#pragma once

#include "kestrane/src/charts/CChannelChartControl.h"

namespace charts {

class CChartSettingsDCvCh;

// The duty-cycle-by-channel panel: in Wi-Fi band mode what the bars add up (by category, the
// interferers only, or the total) above the channel selection.
class CChartControlDCvCh : public CChannelChartControl {
public:
    static constexpr int kDutyType = 310;

    CChartControlDCvCh(plots::CGraphWnd& graph, CChartSettingsDCvCh& settings, QWidget* parent = nullptr);

    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;

protected:
    void BuildGrid() override;

private:
    bool WifiMode() const;

    CChartSettingsDCvCh& duty_;
};

} // namespace charts
