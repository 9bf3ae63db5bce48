#pragma once

#include "kestrane/src/plots/CPlotSettingsPvF.h"
#include "kestrane/src/plots/CPlotWndCfx.h"
#include "kestrane/src/plots/PvfTraceSource.h"

namespace plots {

// Power against frequency over a window of one monitored band: up to three traces, each its own
// power-vs-frequency stream, averaged, live or max hold, with a level trigger. The first sweep of a
// stream moves the plot to the window the library actually opened.
class CPlotWndPvF : public CPlotWndCfx {
    Q_OBJECT

public:
    static constexpr int kGraphKind = 32787;

    explicit CPlotWndPvF(GraphEnvironment& env, QWidget* parent = nullptr);
    ~CPlotWndPvF() override;

    CPlotSettingsPvF& PvfSettings() { return static_cast<CPlotSettingsPvF&>(GetSettings()); }
    const CPlotSettingsPvF& PvfSettings() const { return static_cast<const CPlotSettingsPvF&>(GetSettings()); }

    int ExecuteCommand(int command, int param) override;
    std::wstring GetTitle() const override;
    std::wstring GetTraceName(int row) const override;
    void WriteLabelText(std::wstring& sink) const override;
    void WriteExportData(std::wstring& sink) const override;
    int OpenTrace(int row) override;
    int CloseTrace(int row) override;
    int UpdateTrace(int row) override;
    std::uint32_t GetStreamEndText() const override;
    void ConfigureChart() override;
    void ApplyColors() override;
    PvfPlotStream* Stream(int row) const { return source_.Stream(row); }

protected:
    CGraphControl* CreateControlPanel() override;
    const Sweep* RowSweep(int row) const override;
    void DropRowData(int row) override;
    bool BinCentres() const override { return true; }
    double XStep() const override;
    void AfterUpdateTick() override { ForgetPeaks(); }
    bool GetDragCursor(double x, double y) const override;
    void OnDragTo(double x, double y) override;
    void OnDragEnd() override;

private:
    PvfTraceSource source_;
};

} // namespace plots
