#pragma once

#include "kestrane/src/plots/CGraphWnd.h"
#include "kestrane/src/plots/ChannelOverlay.h"
#include "kestrane/src/plots/PeakSearch.h"
#include "kestrane/src/plots/PlotScale.h"

#include "platform/chart/ChartWidget.h"

#include <QTimer>

#include <vector>

class Sweep;

namespace plots {

// A graph whose plot area is the chart widget: axes, series filled from the trace rows on the
// update timer, markers with their readouts, peak search, the channel overlay with channel power,
// the graph commands and the text export of the shown data.
class CGraphWndCfx : public CGraphWnd {
    Q_OBJECT

public:
    CGraphWndCfx(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent = nullptr);
    ~CGraphWndCfx() override;

    platform::chart::ChartWidget& Chart() { return *chart_; }

    int ExecuteCommand(int command, int param) override;
    void Redraw(bool erase) override;
    int GetAxisInset() override;
    int CancelMarkerTracking(int kind) override;
    void ApplySettings() override;
    bool HasExportData() const override;
    void WriteExportData(std::wstring& sink) const override;
    void UpdateXAxis() override;
    void UpdateYAxis() override;
    void UpdateAxisLabels() override;
    bool AutoScale() override;
    bool GetChannelAt(const QPoint& globalPoint, GraphChannel& out) override;

    bool IsSeriesVisible(int series) const;
    void ShowSeries(int series, bool show);
    void ClearSeries(int series);
    void RefreshChart();
    void SetConstantLine(double value, const std::wstring& label = {});
    void UpdateMarkers(int row);
    // Pushes every trace row into the chart (the update timer's work).
    virtual void UpdateChart();
    virtual void ConfigureChart();
    // Readout texts.
    virtual std::wstring FormatMarkerX(double x) const;
    virtual std::wstring FormatMarkerY(double level) const;
    virtual std::wstring FormatDeltaX(double dx) const;
    virtual std::wstring FormatDeltaY(double dlevel) const;
    // Nearest point of a series to x: false when the trace is off, its series hidden or empty.
    virtual bool FindNearestPoint(double x, int series, int& index, double& px, double& level) const;
    double FindPeak(double x, bool towardsLower, bool jumpToEnd, bool byLevel);
    void MoveMarkerTo(double x);
    virtual void MoveMarkerByKey(bool jump, bool towardsLower);
    virtual void MoveMarkerByLevel(bool towardsLower, bool jump);
    // The channel of the overlay's set under a chart pixel, if any.
    bool GetChannelAtPoint(int x, int y, GraphChannel& out);
    const std::vector<double>& ChannelPowers() const { return overlay_.Powers(); }
    void ForgetPeaks() { peaks_.Forget(); }
    bool IsMainMarkerShown() const { return mainMarker_ != 0; }
    bool IsDeltaMarkerShown() const { return deltaMarker_ != 0; }
    // Runs one tick of the update timer now (tests and the pause command).
    void TickUpdateTimer() { OnUpdateTimer(); }
    bool IsUpdateTimerRunning() const { return updateTimer_.isActive(); }

protected:
    QWidget* CreatePlotWidget() override;
    void keyPressEvent(QKeyEvent* e) override;

    // The sweep a row shows now (null: none).
    virtual const Sweep* RowSweep(int row) const = 0;
    // Forgets the row's sweeps.
    virtual void DropRowData(int row) = 0;
    // Power-vs-frequency: points are bin centres over the span.
    virtual bool BinCentres() const { return false; }
    // The tool-tip switch of the panel (the hover switch is in the settings).
    virtual void OnTipsSwitched(bool on) { (void)on; }
    // The hover tool-tip's text at a chart pixel; empty: no tip.
    virtual std::wstring GetToolTipText(int x, int y) { (void)x, (void)y; return {}; }
    // Shows, changes or hides the hover tip for where the mouse is now; only while the settings'
    // hover switch is on, unless always.
    void UpdateToolTipAtCursor(bool always = false);
    // Tips follow the mouse whatever the hover switch says (the statistics charts, whose settings
    // never set it).
    virtual bool TipsFollowMouse() const { return false; }
    // A line the mouse can drag at these values (the plots' trigger lines); false: none.
    virtual bool GetDragCursor(double x, double y) const { (void)x, (void)y; return false; }
    // The dragged line follows the mouse; the button's release ends the drag.
    virtual void OnDragTo(double x, double y) { (void)x, (void)y; }
    virtual void OnDragEnd() {}
    // After the markers were placed for a paint on screen: the kinds place their own annotations.
    virtual void AfterPrePaint() {}
    // Called by the update timer before the chart is refilled (the kinds forget their peaks).
    virtual void AfterUpdateTick() {}
    // x distance of two points: the RBW (power-vs-frequency: span over points).
    virtual double XStep() const;
    void WriteChannelPowerAsText(std::wstring& sink) const;
    // Lowest and highest value of every row's shown sweep (auto-scale).
    std::vector<SweepExtent> ShownExtents() const;
    double RowX(int row, int k) const;
    void StartUpdateTimer();
    void StopUpdateTimer();

    bool dataDriven_ = false;
    bool interactive_ = true;
    bool tipsActive_ = true;

private:
    // The window's side of the run and marker commands.
    class RunActions final : public GraphRunActions {
    public:
        explicit RunActions(CGraphWndCfx& w) : w_(w) {}
        CGraphSettings& Settings() override;
        bool TimerDriven() const override;
        bool RestartLocked() const override;
        std::uint32_t CurrentTime() const override;
        int RestartAll() override;
        int OpenTrace(int row) override;
        int CloseTrace(int row) override;
        void SetTraceStatus(int row, int status) override;
        void OpenBuffers() override;
        void CloseBuffers() override;
        void DropRowData(int row) override;
        void ShowSeries(int row, bool show) override;
        void ClearSeries(int row) override;
        void StartUpdates() override;
        void StopUpdates() override;
        bool UpdatesRunning() const override;
        void UpdateNow() override;
        void UpdateLabels() override;
        void UpdateXAxis() override;
        void UpdateBottomLabels() override;
        bool MarkerTraceReady() const override;
        void CreateMainMarker() override;
        void CreateDeltaMarkers() override;
        int CancelMarkerTracking(int kind) override;
        void SetMarkerMode(int mode) override;
        void RefreshChart() override;

    private:
        CGraphWndCfx& w_;
    };

    void OnUpdateTimer();
    // After the data, the markers or the settings changed: the markers snap to their points and
    // show their readouts, the overlay takes its channels and powers. Painting only reads these.
    void AfterUpdate();
    void SnapMarkers();
    void UpdateOverlay();
    std::vector<double> ComputeChannelPowers() const;
    void OnPrePaint();
    void OnPostPaint(QPainter& p);
    void CreateMainMarker();
    void CreateDeltaMarkers();
    void RemoveMarker(int& id);
    void OnMouseDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnMouseUp(int x, int y);
    bool MarkerTraceReady() const;

    platform::chart::ChartWidget* chart_ = nullptr;
    QTimer updateTimer_;
    PeakSearch peaks_;
    ChannelOverlay overlay_;
    int mainMarker_ = 0;  // annotation ids; 0 when not shown
    int deltaMarker_ = 0;
    int deltaLabel_ = 0;
    int dragMode_ = 0;    // 1 main marker, 2 delta marker
    int skipMoves_ = 0;
    bool buttonDown_ = false;
    bool lineDrag_ = false; // the press took a draggable line
    std::wstring lastTip_;  // the text shown, so an unchanged tip is not sent again
    RunActions runActions_{*this};
};

} // namespace plots
