/*
 * Declares the time chart for device counts, which plugs into the row handling of its base class
 * through OpenTrace, UpdateTrace and CloseTrace. Each row has its own statistics buffer, while one
 * copy area serves all rows in turn.
 */
#pragma once

#include "kestrane/src/charts/CChartSettingsDvT.h"
#include "kestrane/src/charts/CTimeChartWnd.h"

#include "serverLib/Orvex/libsrc/DeviceStats.h"

#include <vector>

class DeviceStatsBuffer;

namespace charts {

// Devices over time: up to four lines over the span, each the number of devices of its category on
// the chart's channel or band, one value per statistics period.
class CChartWndDvT : public CTimeChartWnd {
    Q_OBJECT

public:
    explicit CChartWndDvT(plots::GraphEnvironment& env, QWidget* parent = nullptr);
    ~CChartWndDvT() override;

    // The cast relies on the constructor, which always passes a CChartSettingsDvT to the base.
    CChartSettingsDvT& DevicesSettings() { return static_cast<CChartSettingsDvT&>(GetSettings()); }
    const CChartSettingsDvT& DevicesSettings() const { return static_cast<const CChartSettingsDvT&>(GetSettings()); }

    std::wstring GetTitle() const override;
    std::wstring GetTraceName(int row) const override;
    std::wstring GetExportXHeader() const override;
    std::wstring GetExportValueUnit() const override;
    std::wstring GetScaleCaption() const override;
    std::wstring GetScaleText() const override;
    void WriteLabelText(std::wstring& sink) const override;
    int OpenTrace(int row) override;
    int UpdateTrace(int row) override;
    int CloseTrace(int row) override;

protected:
    plots::CGraphControl* CreateControlPanel() override;
    void RefreshPanelChannels() override;
    std::int32_t Range() const override { return DevicesSettings().GetRange(); }
    // The lookup is range-checked, so a row outside 0 to kRows - 1 throws instead of reading past
    // the array.
    bool RowHasStream(int row) const override { return buffers_.at(static_cast<std::size_t>(row)) != nullptr; }
    std::wstring FormatValue(double v) const override;
    void ApplyValueAxis(double largest) override;

private:
    // Indexed by row and null while a row is closed; entries are released with close().
    std::array<DeviceStatsBuffer*, kRows> buffers_{};
    // Scratch space for reading history, resized on each use; its contents mean nothing between
    // calls.
    std::vector<DeviceStats> copy_;
};

} // namespace charts
