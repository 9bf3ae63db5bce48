#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class CPropGridItem;
class CPropGridItemEdit;
class CPropGridItemEditSpin;
class CPropGridItemOnOffClr;

namespace platform::propgrid {
class PropertyGrid;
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

    platform::propgrid::PropertyGrid& Grid() { return *grid_; }
    CGraphSettings& Settings() { return settings_; }

protected:
    virtual void BuildGrid() = 0;
    void AddFrequencyCategory();
    void AddScaleCategory();
    void AddTraceCategories();
    void AddMarkerCategory(int positionKind);
    // Sends a graph command; 0 sends nothing.
    void Send(int command, int row = 0);
    static std::int64_t NumberOf(const CPropGridItem* item);
    static void Show(CPropGridItemEdit* item, std::int64_t min, std::int64_t max, std::int64_t value, bool notify);

    void customEvent(QEvent* event) override;

    CGraphWnd& graph_;
    CGraphSettings& settings_;
    platform::propgrid::PropertyGrid* grid_ = nullptr;
    CPropGridItemEditSpin* firstFreq_ = nullptr;
    CPropGridItemEditSpin* secondFreq_ = nullptr;
    CPropGridItemEditSpin* refLevel_ = nullptr;
    CPropGridItemEditSpin* vScale_ = nullptr;
    std::array<CPropGridItemOnOffClr*, 4> traceOn_{};
    CPropGridItemOnOffClr* markers_ = nullptr;
    CPropGridItem* markerType_ = nullptr;
    CPropGridItemEditSpin* markerPos_ = nullptr;

private:
    // The band or channel range the frequency items stay in.
    void FrequencyBounds(std::int64_t& lo, std::int64_t& hi) const;
};

} // namespace plots
