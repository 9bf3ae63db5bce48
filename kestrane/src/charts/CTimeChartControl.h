#pragma once

#include "kestrane/src/plots/CGraphControl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::propgrid {
class PropertyGridItem;
}

namespace charts {

// The panel of a time chart: the range in a settings category, then per trace an on/off category
// holding the kind's item (channel or device category) and the statistic, which only ranges read
// from the aggregates offer. Switching a trace on restarts the whole chart.
class CTimeChartControl : public plots::CGraphControl {
public:
    static constexpr int kRange = 200, kStatistic0 = 230;

    explicit CTimeChartControl(plots::CGraphWnd& graph, QWidget* parent = nullptr);

    void RefreshGrid() override;
    bool UpdateItem(int id, bool notify) override;
    bool OnItemValueChanged(std::uintptr_t code, CPropGridItem* item) override;

protected:
    // The settings category with the range item, then the traces with the kind's item (caption and
    // first id) and the statistic; extra is called to add the kind's items to the settings category.
    void BuildTimeGrid(std::uint32_t traceItemCaption, int traceItemId,
                       const std::function<void(platform::propgrid::PropertyGridItem&)>& extra = {});
    virtual std::int32_t Range() const = 0;
    virtual void SetRange(std::int32_t seconds, const std::wstring& text) = 0;
    // Reloads the kind's trace items from the settings.
    virtual void UpdateTraceItems() = 0;
    // A trace's item took a value.
    virtual void TraceItemChosen(int row, const std::wstring& value) = 0;
    // Reloads the kind's items of the settings category (before the traces).
    virtual void UpdateOwnItems() {}
    // One of the kind's own items took a value; false when the id is not one.
    virtual bool OwnItemChosen(int id, const std::wstring& value) { (void)id, (void)value; return false; }
    static CPropGridItem* AddList(platform::propgrid::PropertyGridItem& parent, std::uint32_t caption, int id);

    std::array<CPropGridItem*, 4> traceItem_{};

private:
    CPropGridItem* range_ = nullptr;
    std::array<CPropGridItem*, 4> statistic_{};
    int traceItemId_ = 0;
};

} // namespace charts
