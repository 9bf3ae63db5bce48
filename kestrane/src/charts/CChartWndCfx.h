#pragma once

#include "kestrane/src/charts/ChartSources.h"
#include "kestrane/src/plots/CGraphWndCfx.h"

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace charts {

// The base of the statistics chart windows: a white chart with black texts, legend entries the
// kinds colour themselves, threshold bands from the alert settings, tooltips from the chart's hit
// test, and the one-shot refresh: buffer kinds redraw one second after the first update message of a
// burst, trace kinds 20 ms after new samples.
class CChartWndCfx : public plots::CGraphWndCfx {
    Q_OBJECT

public:
    static constexpr std::uint32_t kControlColour = 0xBBC1C6;

    CChartWndCfx(plots::GraphEnvironment& env, std::unique_ptr<plots::CGraphSettings> settings, bool traceKind,
                 QWidget* parent = nullptr);
    ~CChartWndCfx() override;

    void ApplyColors() override;
    // Start-all (the session starts running) refreshes the panel's channels first.
    int ExecuteCommand(int command, int param) override;
    std::uint32_t GetPlotBkColor() const override { return 0xFFFFFF; }
    std::uint32_t GetPlotTextColor() const override { return 0x000000; }
    void ConfigureChart() override;
    bool TipsFollowMouse() const override { return true; }
    bool HasExportData() const override { return false; }
    void WriteExportData(std::wstring& sink) const override { (void)sink; }
    void WriteLabelText(std::wstring& sink) const override { (void)sink; }
    void UpdateXAxis() override {}
    void UpdateYAxis() override {}
    void UpdateAxisLabels() override {}
    // The alert settings changed: kinds with threshold bands redraw them.
    virtual void OnAlertSettingsChanged() {}
    // Buffer kinds copy their buffers' records (timer 988).
    virtual void FetchData() {}
    // The tooltip of what the chart's hit test found; empty: none.
    virtual std::wstring GetTooltipText(int kind, int series, int point) {
        (void)kind, (void)series, (void)point;
        return {};
    }

    bool IsRefreshArmed() const { return armed_; }
    // Runs an armed refresh now (tests; the timer does it otherwise).
    void FireRefresh();

protected:
    QWidget* CreatePlotWidget() override;
    const Sweep* RowSweep(int) const override { return nullptr; }
    void DropRowData(int) override {}
    std::wstring GetToolTipText(int x, int y) override;
    bool event(QEvent* e) override;

    // A session starts: the panel's channel items follow the catalogue as it is now; the time kinds
    // first move traces off channels no longer monitored.
    virtual void RefreshPanelChannels();
    ChartSources* Sources() { return Env().Charts(); }
    const ChartSources* Sources() const { return const_cast<CChartWndCfx*>(this)->Env().Charts(); }
    bool WifiMode() const { return Sources() && Sources()->BandMode() == 1; }
    platform::chart::ChartModel& Model() { return Chart().model(); }
    const platform::chart::ChartModel& Model() const { return const_cast<CChartWndCfx*>(this)->Chart().model(); }
    std::shared_ptr<NotificationCallback> MakeUpdateCallback(int message);

    // An update message arrived: buffer kinds arm the one-second refresh once.
    virtual void OnUpdateMessage() { ArmRefresh(1000); }
    void ArmRefresh(int ms);
    void DisarmRefresh();
    // Draws after the chart painted (the interference-power columns).
    virtual void OnChartPainted(QPainter& p) { (void)p; }

    // The legend shows these entries in these colours (COLORREF).
    struct LegendEntry {
        std::uint32_t colour;
        std::wstring text;
    };
    void SetLegend(std::vector<LegendEntry> entries);
    int LegendCount() const { return static_cast<int>(legend_.size()); }
    const std::vector<LegendEntry>& Legend() const { return legend_; }
    // Threshold bands: none outside Wi-Fi or with the alert off; else red from high to top and yellow
    // from low to high (reversed when low lies above high, as for the signal-to-noise ratio).
    void DrawBands(int high, int low, double top, double bottom);
    // One series of n points (at least one) that draws nothing.
    void ShowEmptyChart(int n);
    // Eleven value-axis labels, whole numbers from the axis' minimum in its steps.
    void SetElevenValueLabels();
    // Three value-axis labels at divisions 0, 5 and 10.
    void SetThreeValueLabels(const std::wstring& bottom, const std::wstring& middle, const std::wstring& top);
    // A chart time (seconds since 1970) in local time, "%H:%M:%S" or "%H:%M".
    static std::wstring FormatClock(double seconds, bool withSeconds = true);

private:
    void OnRefresh();

    std::shared_ptr<plots::GraphMailbox> updates_;
    QTimer refresh_;
    bool armed_ = false;
    bool traceKind_;
    std::vector<LegendEntry> legend_;
};

} // namespace charts
