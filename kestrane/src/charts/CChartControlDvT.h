#pragma once

#include "kestrane/src/charts/CTimeChartControl.h"
#include "kestrane/src/charts/TimeChartChoices.h"

namespace charts {

class CChartSettingsDvT;

// The devices-over-time panel: the range and the channel or band counted on, and per trace the
// device category it counts and its statistic.
class CChartControlDvT : public CTimeChartControl {
public:
    static constexpr int kChannel = 251, kCategory0 = 300;

    CChartControlDvT(plots::CGraphWnd& graph, CChartSettingsDvT& settings, QWidget* parent = nullptr);

    // 251: the channel or band (moved to the empty one when no longer monitored, then a restart).
    bool UpdateItem(int id, bool notify) override;

protected:
    void BuildGrid() override;
    std::int32_t Range() const override;
    void SetRange(std::int32_t seconds, const std::wstring& text) override;
    // The category lists from the session's analysis library as it is now.
    void UpdateTraceItems() override;
    void TraceItemChosen(int row, const std::wstring& name) override;
    void UpdateOwnItems() override { UpdateItem(kChannel, false); }
    bool OwnItemChosen(int id, const std::wstring& name) override;

private:
    CChartSettingsDvT& devices_;
    CPropGridItem* channel_ = nullptr;
    TimeChartChoices::Categories categories_;
};

} // namespace charts
