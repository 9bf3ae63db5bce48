#pragma once

#include "serverLib/Orvex/libsrc/ChannelSummary.h"

#include <functional>
#include <map>
#include <vector>

// The channels view's items: one per monitored channel (by runtime id, ascending), showing the
// channel's latest summary when it has one, in the order of the sort column. No window.
class ChannelRows {
public:
    struct Item {
        int channelId = -1;                 // -1: no channel (the notice of an empty view)
        const ChannelSummary* row = nullptr; // null: no summary
    };

    // The monitored channels, fixed at each start.
    void SetChannelIds(std::vector<int> ids);
    const std::vector<int>& ChannelIds() const { return ids_; }
    // The list's item count while started: one per channel, or 2 for the notice.
    int StartedItemCount() const { return ids_.empty() ? 2 : static_cast<int>(ids_.size()); }

    // Takes a new copy of the summaries; those of channels that are not monitored are dropped.
    void Refresh(std::vector<ChannelSummary> summaries, const std::function<bool(int channelId)>& isMonitored);
    void Clear();
    void Sort(int columnId, bool ascending);
    int SortId() const { return sortId_; }
    bool Ascending() const { return ascending_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }

    Item ItemAt(int item) const;
    // The item that shows a channel; -1 when none.
    int ItemOf(int channelId) const;
    // The channel's row has networks or interferers; false when it is not shown.
    bool HasData(int channelId) const;
    // The channel's summary row; null when it has none.
    const ChannelSummary* RowOf(int channelId) const;

private:
    void Order();

    std::vector<int> ids_;
    std::vector<ChannelSummary> summaries_;
    std::vector<const ChannelSummary*> rows_;   // in sort order
    std::map<int, int> rowIndex_;               // channel id to position in rows_
    std::vector<int> withoutData_;              // channel ids without a row, in id order
    int sortId_ = 0;
    bool ascending_ = true;
};
