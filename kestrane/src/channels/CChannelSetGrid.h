#pragma once

#include "kestrane/src/channels/ChannelSetGridModel.h"

#include <cstdint>
#include <functional>
#include <vector>

class CPropGridItem;
class CPropGridItemCombo;
namespace platform::propgrid {
class PropertyGrid;
}

// A chart panel's companion that puts one category per monitored band into the panel's property
// grid (every channel, a range, or none) and writes the choice into the chart's channel set.
class CChannelSetGrid {
public:
    static constexpr int kFirstId = 251;
    static constexpr int kLastId = 281;

    // restart: tells the chart to restart every row (after each saved change).
    CChannelSetGrid(ChannelSetTarget& target, std::function<void()> restart);

    // Adds the categories for these band and channel names (a band's name, then its channels).
    void BuildItems(platform::propgrid::PropertyGrid& grid, const std::vector<ChannelSetGridModel::Entry>& entries);
    // True when the item was one of the grid's (then the choice is saved and the chart restarted).
    bool OnItemChanged(std::uintptr_t code, CPropGridItem* item);

    const ChannelSetGridModel& Model() const { return model_; }

private:
    void Show(int band);
    void Saved();

    ChannelSetGridModel model_;
    std::function<void()> restart_;
    std::vector<CPropGridItem*> pairItems_;       // from-item at 2k, to-item at 2k + 1
    std::vector<CPropGridItemCombo*> bandItems_;  // one per band
};
