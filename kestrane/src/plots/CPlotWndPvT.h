#pragma once

#include "kestrane/src/plots/CPlotSettingsPvT.h"
#include "kestrane/src/plots/CPlotWndCfx.h"

#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <memory>

namespace plots {

class PvtPlotStream;

// Power against time at one centre frequency: one trace, one sweep of SweepTime microseconds at a
// time from the library's power-vs-time stream, drawn as each sweep arrives. With a level trigger
// the time axis is centred on the trigger instant, which a marker shows.
class CPlotWndPvT : public CPlotWndCfx {
    Q_OBJECT

public:
    static constexpr int kGraphKind = 32788;

    explicit CPlotWndPvT(GraphEnvironment& env, QWidget* parent = nullptr);
    ~CPlotWndPvT() override;

    CPlotSettingsPvT& PvtSettings() { return static_cast<CPlotSettingsPvT&>(GetSettings()); }
    const CPlotSettingsPvT& PvtSettings() const { return static_cast<const CPlotSettingsPvT&>(GetSettings()); }

    int ExecuteCommand(int command, int param) override;
    std::wstring GetTitle() const override;
    std::wstring GetTraceName(int row) const override;
    void WriteLabelText(std::wstring& sink) const override;
    bool HasExportData() const override;
    void WriteExportData(std::wstring& sink) const override;
    // The resolution bandwidth in Hz (the settings' RBW is the time per point here).
    std::wstring GetRbwText() const override;
    std::wstring GetSpanCaption() const override;
    std::wstring GetSpanText() const override;
    std::wstring GetExportXHeader() const override;
    double GetStartX() const override;
    double GetStopX() const override;
    std::wstring GetStartText() const override;
    std::wstring GetStopText() const override;
    int OpenTrace(int row) override;
    int CloseTrace(int row) override;
    int UpdateTrace(int row) override;
    std::uint32_t GetStreamEndText() const override;
    void ConfigureChart() override;
    void ApplyColors() override;
    std::wstring FormatMarkerX(double x) const override;
    std::wstring FormatDeltaX(double dx) const override;
    bool FindNearestPoint(double x, int series, int& index, double& px, double& level) const override;
    // Level-ordered peak moves mean nothing over time.
    void MoveMarkerByLevel(bool towardsLower, bool jump) override { (void)towardsLower, (void)jump; }

    PvtPlotStream* Stream() const { return stream_.get(); }
    // The trigger-instant marker's annotation; 0 while it is not shown.
    int TriggerMarker() const { return triggerMarker_; }

protected:
    CGraphControl* CreateControlPanel() override;
    const Sweep* RowSweep(int row) const override;
    void DropRowData(int row) override;
    void AfterPrePaint() override;
    bool GetDragCursor(double x, double y) const override;
    void OnDragTo(double x, double y) override;
    void OnDragEnd() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void PlaceTriggerLine();
    void RemoveTriggerMarker();

    std::unique_ptr<PvtPlotStream> stream_;
    bool configured_ = false;
    // The trace was opened before the chart had its size: its first size sets the point count.
    bool awaitingWidth_ = false;
    std::int32_t askedPoints_ = 0;
    int triggerMarker_ = 0;
    std::unique_ptr<SoftSweep> sweep_;
};

} // namespace plots
