#pragma once

#include "kestrane/src/plots/CGraphSettings.h"
#include "kestrane/src/plots/GraphCommands.h"
#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/GraphRunController.h"
#include "kestrane/src/plots/GraphHost.h"
#include "kestrane/src/plots/GraphMailbox.h"
#include "kestrane/src/plots/TraceSource.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CLabel;
class QGridLayout;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace plots {

struct MenuEntry;
class CGraphControl;

// Shows a context menu of those entries at a screen point; the command chosen, 0 when none.
int ExecMenu(QWidget* owner, const std::vector<MenuEntry>& entries, const QPoint& globalPoint);

// Item ids of a graph window (labels by id, as the text export and the tests read them).
namespace item {
constexpr int kTitle = 1018, kSubtitle = 1020, kTools = 1019;
constexpr int kCentreCaption = 1021, kCentre = 1022, kRbwCaption = 1025, kRbw = 1024;
constexpr int kSpanCaption = 1023, kSpan = 1026, kScaleCaption = 1027, kScale = 1028;
constexpr int kLegend0 = 1166;
constexpr int kMarker1Caption = 1043, kMarker1X = 1045, kMarker1Y = 1046;
constexpr int kMarker2Caption = 1044, kMarker2X = 1047, kMarker2Y = 1048;
constexpr int kPlot = 1041;
constexpr int kBottomLeft = 1040, kBottomMiddle = 1042, kBottomRight = 1039;
} // namespace item

// View commands the tool buttons run.
constexpr int kViewClose = 32789, kViewPause = 32790, kViewResume = 32872, kViewMaximize = 32871;
// The main frame's views a graph's context menu opens.
constexpr int kDevicesView = 32809, kChannelsView = 32810;

// The base window of every graph: title row with its tool buttons, caption/value labels, trace
// legend, marker rows, the plot area and the bottom row of axis texts. It owns the graph's settings,
// turns the library's trace notifications into UpdateTrace/CloseTrace calls and exports its text.
// The kinds say what the plot area is and how rows open, update and close.
class CGraphWnd : public QWidget {
    Q_OBJECT

public:
    CGraphWnd(GraphEnvironment& env, std::unique_ptr<CGraphSettings> settings, QWidget* parent = nullptr);
    ~CGraphWnd() override;

    // Builds the items from the settings (the kinds then set up their plot); call once after construction.
    void Create();
    // The graph's control panel, made on first demand; null for kinds without one. The window owns it.
    CGraphControl* ControlPanel();
    // The control panel (once made) shows an item afresh from the settings.
    void RefreshPanelItem(int id);

    CGraphSettings& GetSettings() { return *settings_; }
    const CGraphSettings& GetSettings() const { return *settings_; }
    GraphEnvironment& Env() { return env_; }
    const GraphEnvironment& Env() const { return env_; }

    virtual void ApplyColors();
    virtual int ExecuteCommand(int command, int param);
    virtual std::wstring GetTitle() const { return {}; }
    virtual std::wstring GetSubtitle() const { return {}; }
    virtual std::wstring GetStateText() const;
    virtual void Redraw(bool erase);
    virtual std::uint32_t GetTraceColor(int row) const;
    virtual int GetAxisInset() { return 0; }
    virtual int CancelMarkerTracking(int kind) { (void)kind; return 0; }
    virtual void ApplySettings();
    virtual std::uint32_t GetPlotBkColor() const { return env_.AdjustPlotColor(0x000000); }
    virtual std::uint32_t GetPlotTextColor() const { return env_.AdjustPlotColor(0xFFFFFF); }
    virtual bool HasExportData() const { return false; }
    virtual void WriteExportData(std::wstring& sink) const { (void)sink; }
    virtual void WriteTitleText(std::wstring& sink) const;
    virtual void WriteLabelText(std::wstring& sink) const;
    virtual void WriteLegendText(std::wstring& sink) const;
    virtual void WriteMarkerText(std::wstring& sink) const;
    virtual std::wstring GetCenterCaption() const;
    virtual std::wstring GetRbwCaption() const;
    virtual std::wstring GetSpanCaption() const;
    virtual std::wstring GetScaleCaption() const;
    virtual std::wstring GetCenterText() const;
    virtual std::wstring GetRbwText() const;
    virtual std::wstring GetSpanText() const;
    virtual std::wstring GetScaleText() const;
    virtual void UpdateLabels();
    virtual std::wstring GetTraceName(int row) const;
    virtual std::wstring GetExportXHeader() const;
    virtual std::wstring GetExportValueUnit() const;
    virtual double GetStartX() const { return static_cast<double>(settings_->GetStartFreq()); }
    virtual double GetStopX() const { return static_cast<double>(settings_->GetStopFreq()); }
    virtual double GetBottomY() const;
    virtual double GetTopY() const { return static_cast<double>(settings_->GetRefLevel()); }
    virtual std::wstring GetStartText() const;
    virtual std::wstring GetMidText() const { return {}; }
    virtual std::wstring GetStopText() const;
    virtual std::wstring GetBottomYText() const;
    virtual std::wstring GetMidYText() const;
    virtual std::wstring GetTopYText() const;
    virtual void UpdateXAxis() {}
    virtual void UpdateYAxis() {}
    virtual void UpdateAxisLabels() {}
    virtual void UpdateBottomLabels();
    virtual double GetLowestLevel() const { return -130.0; }
    virtual double GetHighestLevel() const { return 6.0; }
    virtual bool AutoScale() { return false; }
    virtual std::uint32_t GetTitleBarColor() const;
    virtual void NormalizeFrequencyRange();
    // Each returns the row's new status.
    virtual int OpenTrace(int row);
    virtual int CloseTrace(int row);
    virtual int UpdateTrace(int row) { (void)row; return 0; }
    virtual void OpenBuffers() {}
    virtual void CloseBuffers() {}
    virtual std::uint32_t GetStreamEndText() const { return 0; }
    virtual std::wstring GetMarker1Caption() const;
    virtual std::wstring GetMarker2Caption() const;
    virtual std::uint32_t GetMarker1Color() const { return env_.AdjustPlotColor(0xFFFFFF); }
    virtual std::uint32_t GetMarker2Color() const { return env_.AdjustPlotColor(0xFFA0F0); }

    // The whole text export: title, labels, legend, markers, data, then a blank line.
    std::wstring ExportGraph() const;
    void SetTraceLegendCount(int n);
    void SetTraceStatus(int row, int status);
    void SetAllTraceStatus(int status);
    int GetTraceStatus(int row) const { return rowStatus_.at(static_cast<std::size_t>(row)); }
    void SetSelected(bool selected);
    void SetMarkerMode(int mode);
    int GetMarkerMode() const { return markerMode_; }
    void ShowItem(int id, bool show);
    void SetItemText(int id, const std::wstring& text);
    // A label's frame colour (the frame shows from then on).
    void SetItemColor(int id, std::uint32_t colour, bool redraw);
    // A label's colour swatch in place of its frame.
    void SetItemSwatch(int id, std::uint32_t colour);
    // The label of an item (null: none); the tests read its look.
    const CLabel* ItemLabel(int id) const;
    std::wstring ItemText(int id) const;
    bool IsItemShown(int id) const;
    bool IsSelected() const { return selected_; }
    bool IsPaused() const { return Run().paused; }
    bool IsRunning() const { return Run().running; }
    // Session time at which the graph was last paused.
    std::uint32_t PauseTime() const { return Run().pauseTime; }

    // Session observer: a session starting to run starts every row, stopping stops them.
    void OnRunningChanged(bool running);
    // Session observer: the control panel (once made) follows the session's state.
    void OnSessionStateChanged(int oldState, int newState);
    // A window takes the session's running flag when built but opens no stream: its view calls this
    // once the window is set up, so that a graph added while the session runs shows data.
    void OpenStreamsIfRunning();
    // Makes the shared callback of a row (the library holds it while the stream lives).
    std::shared_ptr<PlotWndCallback> MakeRowCallback(int row);

    // The view holding the window (null: none; the pause button then acts on the window itself).
    void SetHost(GraphHost* host) { host_ = host; }
    // While set, cmd::kRestartAll does nothing: the control panel fills its grid.
    void SetRestartLock(bool locked) { restartLock_ = locked; }
    GraphHost* Host() const { return host_; }
    void SetMaximizeButton(bool restore);
    void EnableMaximizeButton(bool on);
    void EnableCloseButton(bool on);
    bool IsDragging() const { return dragStarted_; }
    // The plot area's rectangle in window coordinates.
    virtual bool HitTestPlot(const QPoint& p) const;
    // The channel under a screen point of the plot (false: none) and the session time there (0: none).
    virtual bool GetChannelAt(const QPoint& globalPoint, GraphChannel& out) { (void)globalPoint, (void)out; return false; }
    virtual std::uint32_t GetTimeAt(const QPoint& globalPoint) const { (void)globalPoint; return 0; }
    // The in-plot context menu at a screen point, for the channel and time found there.
    void ShowContextMenu(const QPoint& globalPoint, const GraphChannel* channel, std::uint32_t time);
    // Runs a command of that menu.
    void RunContextCommand(int command, const GraphChannel* channel, std::uint32_t time);
    // The right button released at a screen point: the drop menu after a drag, else the graph's
    // menu over the plot or the view's beside it. The plot kinds call it for releases on their plot.
    void RightButtonUp(const QPoint& globalPoint);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

    // The kind's plot area (dialog item 1041).
    virtual QWidget* CreatePlotWidget() = 0;
    virtual CGraphControl* CreateControlPanel() { return nullptr; }
    QWidget* PlotWidget() const { return plot_; }
    void WriteLabelLine(std::wstring& sink, std::initializer_list<int> ids) const;
    std::wstring StatusText(int row) const;

    GraphRunState& Run() { return run_.State(); }
    const GraphRunState& Run() const { return run_.State(); }

    // The window's side of its trace source.
    class TraceHost final : public TraceSourceHost {
    public:
        explicit TraceHost(CGraphWnd& w) : w_(w) {}
        GraphEnvironment& Env() override { return w_.Env(); }
        std::shared_ptr<NotificationCallback> RowCallback(int row) override { return w_.MakeRowCallback(row); }
        void RefreshPanelItem(int item) override { w_.RefreshPanelItem(item); }
        void WindowChanged() override;

    private:
        CGraphWnd& w_;
    };

    GraphRunController run_; // running, paused; the run and marker commands
    TraceHost traceHost_{*this};
    bool showValueLabels_ = true;
    bool showLegend_ = true;
    bool showBottomRow_ = true;
    bool showMiddleBottomText_ = false;
    bool colourOffset_ = false;
    bool restartLock_ = false;
    std::array<std::shared_ptr<PlotWndCallback>, 4> rowCallbacks_;

private:
    // Every label is cut with an ellipsis and shows its whole text as the tooltip while cut.
    CLabel* MakeLabel(int id, bool bold, int align);
    CLabel* MakeTitleLabel(int id, int align);
    void OnToolButton(int index);

    GraphHost* host_ = nullptr;
    QPointer<CGraphControl> panel_; // owned; may be parented to the control pane
    bool buttonDown_ = false;  // a press is being followed
    bool rightButton_ = false; // ... with the right button
    bool ctrlAtPress_ = false;
    bool doubleClicked_ = false;
    bool dragArmed_ = false;
    bool dragStarted_ = false;
    QPoint pressAt_;           // global position of the press
    std::uint64_t lastPress_ = 0; // time stamp of the press handled last (the plot's filter sees it first)
    GraphEnvironment& env_;
    std::unique_ptr<CGraphSettings> settings_;
    std::shared_ptr<GraphMailbox> mailbox_;
    std::array<int, 4> rowStatus_{};
    bool selected_ = false;
    int markerMode_ = 0;
    int legendShown_ = 0;
    std::map<int, CLabel*> labels_;
    std::array<QToolButton*, 4> tools_{};
    QWidget* plot_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QGridLayout* legendGrid_ = nullptr;
    QWidget* bottomSpacer_ = nullptr;
};

} // namespace plots
