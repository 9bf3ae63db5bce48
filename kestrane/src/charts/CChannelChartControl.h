#pragma once

#include "kestrane/src/channels/CChannelSetGrid.h"
#include "kestrane/src/channels/ChannelSetTarget.h"
#include "kestrane/src/plots/CGraphControl.h"

namespace charts {

class CChannelSetSettings;

// The panel of a by-channel chart (devices, interference power, signal to noise, duty cycle, the
// pie): one category per monitored band choosing all, a range or none of its channels; every change
// goes into the chart's channel set and restarts the chart.
class CChannelChartControl : public plots::CGraphControl, private ChannelSetTarget {
public:
    CChannelChartControl(plots::CGraphWnd& graph, CChannelSetSettings& channels, QWidget* parent = nullptr);

    void RefreshGrid() override {}
    // 251: the session's channels may have changed, the grid is built afresh.
    bool UpdateItem(int id, bool notify) override;
    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;
    const CChannelSetGrid& ChannelGrid() const { return channels_; }

protected:
    void BuildGrid() override;

private:
    // --- ChannelSetTarget, over the chart's channel set by the catalogue's names ---
    int GetBandModeByName(const std::wstring& band) const override;
    bool IsChannelSelectedByName(const std::wstring& channel) const override;
    void ClearSelection() override;
    void SetBandModeByName(const std::wstring& band, int mode) override;
    void AddBandEntry(const std::wstring&, int) override {}
    void SelectChannelByName(const std::wstring& channel, int order) override;
    std::wstring IdOf(const std::wstring& name, bool band) const;

    plots::CGraphWnd& chart_;
    CChannelSetSettings& set_;
    CChannelSetGrid channels_;
};

} // namespace charts
