#pragma once

#include "kestrane/src/plots/BandChannelRules.h"
#include "kestrane/src/plots/TraceTypeRules.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPropGridItem;
class CPropGridItemButton;
class CPropGridItemCheck;
class CPropGridItemCombo;
class CPropGridItemEdit;
class CPropGridItemEditSpin;
class CPropGridItemOnOffClr;
class CPropGridItemTools;

class QPainter;

namespace platform::propgrid {
class PropertyGrid;
class PropertyGridItem;
struct PropertyGridDrawItem;
}

namespace plots {

class CGraphSettings;
class CGraphWnd;

// A graph's control panel: a property grid whose items show the graph's settings. Every edit goes
// into the settings first, then the graph hears of it by a command; the decisions are in
// GraphControlRules. The kinds choose the categories and handle their own items.
class CGraphControl : public QWidget {
public:
    CGraphControl(CGraphWnd& graph, QWidget* parent = nullptr);
    ~CGraphControl() override;

    // Builds the grid and loads it from the settings; call once after construction.
    void Initialise();
    // Loads every item from the settings again.
    virtual void RefreshGrid() = 0;
    // Loads one item (and those hanging on it); false for ids the panel doesn't have.
    virtual bool UpdateItem(int id, bool notify);
    // An item's notification (code and item), as the grid sends it; true when handled.
    virtual bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item);

    // The session's state changed: an instant replay (live to playback) rebuilds the grid, later.
    void OnSessionStateChanged(int oldState, int newState);
    // The graph runs again (a new connection, a restart after new settings): when the monitored
    // bands are not those the grid was built for, the grid is built again, later.
    void OnRunningStarted();

    platform::propgrid::PropertyGrid& Grid() { return *grid_; }
    CGraphSettings& Settings() { return settings_; }

protected:
    virtual void BuildGrid() = 0;
    // With start/stop offered the category chooses between centre/span and start/stop.
    void AddFrequencyCategory(bool offerStartStop = false);
    void AddScaleCategory();
    // Type items need typePanel_ set.
    void AddTraceCategories(bool withTypeItems = false, bool withColourButtons = false);
    // A threshold kind of 0 builds no peak-threshold item.
    void AddMarkerCategory(int positionKind, int thresholdKind = 0);
    // Auto-couple (213) with the RBW (214).
    void AddResolutionCategory();
    void AddChannelIdentifierCategory();
    void AddToolTipCategory();
    // The level trigger of the power plots (215 with 216 type and 217 level); the category.
    CPropGridItemButton* AddTriggerCategory();
    // Marks the hosting view modified for the codes of value edits (1 to 5).
    void SetViewModified(std::uintptr_t code);
    // Empties the grid (its items and every pointer to them).
    void ResetGrid();
    // Sends a graph command; 0 sends nothing.
    void Send(int command, int row = 0);
    static std::int64_t NumberOf(const CPropGridItem* item);
    // A spin item as the panels build them (0 to 100, value 50, step 1) with a caption, unit kind and id.
    static std::unique_ptr<CPropGridItemEditSpin> MakeSpin(std::uint32_t caption, int unitKind, int id);
    static void Show(CPropGridItemEdit* item, std::int64_t min, std::int64_t max, std::int64_t value, bool notify);

    void customEvent(QEvent* event) override;

    CGraphWnd& graph_;
    CGraphSettings& settings_;
    platform::propgrid::PropertyGrid* grid_ = nullptr;
    CPropGridItemCombo* freqMode_ = nullptr;
    bool startStopOffered_ = false;
    PanelTarget target_; // the band or channel the frequency items stay in
    CPropGridItem* band_ = nullptr;
    CPropGridItemEditSpin* firstFreq_ = nullptr;
    CPropGridItemEditSpin* secondFreq_ = nullptr;
    CPropGridItemEditSpin* refLevel_ = nullptr;
    CPropGridItemEditSpin* vScale_ = nullptr;
    std::array<CPropGridItemOnOffClr*, 4> traceOn_{};
    std::array<CPropGridItem*, 4> traceType_{};
    std::optional<TraceTypePanel> typePanel_; // the kind's trace-type list, if it has one
    bool refLevelFromBand_ = false;           // the reference level keeps to the band's level limits
    CPropGridItemOnOffClr* channelId_ = nullptr;
    CPropGridItem* channelGroup_ = nullptr;
    CPropGridItemOnOffClr* toolTip_ = nullptr;
    CPropGridItemButton* trigger_ = nullptr;
    CPropGridItem* triggerType_ = nullptr;
    CPropGridItemEditSpin* triggerLevel_ = nullptr;
    CPropGridItemOnOffClr* markers_ = nullptr;
    CPropGridItem* markerType_ = nullptr;
    CPropGridItemEditSpin* markerPos_ = nullptr;
    CPropGridItem* markerTrace_ = nullptr;
    CPropGridItemTools* markerTools_ = nullptr;
    CPropGridItemEditSpin* peakThreshold_ = nullptr;
    CPropGridItemCheck* autoCouple_ = nullptr;
    CPropGridItemEditSpin* rbwItem_ = nullptr;
    CPropGridItem* channelPowerTrace_ = nullptr;

private:
    // The monitored bands' ids and edges, as the lists offer them.
    std::vector<std::wstring> MonitoredBandKeys() const;
    void EnableColourButton(int row);
    // The trace names of the rows, as the marker-trace and channel-power lists show them.
    std::vector<std::wstring> TraceNames() const;
    bool UpdateTriggerItem(int id, bool notify);
    // UpdateItem's groups: trace on/type rows, frequencies and band, channels, markers.
    bool UpdateTraceItem(int id, bool notify);
    bool UpdateFrequencyItem(int id, bool notify);
    bool UpdateChannelItem(int id, bool notify);
    bool UpdateMarkerItem(int id, bool notify);
    bool TriggerEdited(std::uintptr_t code, CPropGridItem* item);
    bool StartStopMode() const;
    // The band (or channel) chosen from the list: the whole of it shown, its band's RBW when coupled.
    void BandChosen(const std::wstring& name);
    bool FrequencyEdited(int id, std::int64_t number);
    // Channel mode: the widest span the channel's band leaves around its centre.
    std::int64_t ChannelMaxSpan() const;
    void SetMarkerItemsReadOnly(bool readOnly);
    // Rebuilds the grid for an instant replay.
    void PrepareForReplay();
    // The panel draws the grid's rows in its own look.
    void DrawItem(const platform::propgrid::PropertyGridDrawItem& row);
    void DrawExpandButton(QPainter& painter, const platform::propgrid::PropertyGridItem& item, const QRect& caption);

    QFont categoryFont_;
    std::vector<std::wstring> builtBands_; // MonitoredBandKeys when the grid was built
};

} // namespace plots
