/*
 * Turns the latest channel summaries into an ordered list of view items and maps between item
 * positions and channel ids. Refresh takes the summaries over, keeps pointers to the monitored
 * ones and calls Order, which sorts them and rebuilds the lookups behind ItemAt, ItemOf, HasData
 * and RowOf. SetChannelIds leaves those lookups alone, so a Refresh or Sort has to follow it.
 */
#include "kestrane/src/channels/ChannelRows.h"

#include "kestrane/src/channels/ChannelCells.h"

#include <algorithm>

void ChannelRows::SetChannelIds(std::vector<int> ids) {
    // std::unique drops only neighbouring duplicates, so the sort has to come first: {6, 1, 6}
    // becomes {1, 6}.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids_ = std::move(ids);
}

void ChannelRows::Clear() {
    summaries_.clear();
    rows_.clear();
    rowIndex_.clear();
    withoutData_.clear();
}

void ChannelRows::Refresh(std::vector<ChannelSummary> summaries, const std::function<bool(int)>& isMonitored) {
    Clear();
    // The rows point into summaries_, so it must hold its final contents before a pointer is
    // taken, and nothing may be added to it afterwards.
    summaries_ = std::move(summaries);
    for (const ChannelSummary& s : summaries_) {
        if (!isMonitored || isMonitored(s.channelId)) rows_.push_back(&s);
    }
    Order();
}

void ChannelRows::Sort(int columnId, bool ascending) {
    sortId_ = columnId;
    ascending_ = ascending;
    Order();
}

void ChannelRows::Order() {
    const int id = sortId_;
    if (ascending_) {
        std::sort(rows_.begin(), rows_.end(), [id](auto* a, auto* b) { return ChannelCells::Less(*a, *b, id); });
    } else {
        // Swapping the arguments instead of negating Less keeps the strict ordering std::sort
        // requires; ties by channel id reverse too.
        std::sort(rows_.begin(), rows_.end(), [id](auto* a, auto* b) { return ChannelCells::Less(*b, *a, id); });
    }
    rowIndex_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) rowIndex_[rows_[i]->channelId] = static_cast<int>(i);
    withoutData_.clear();
    for (int channel : ids_) {
        if (!rowIndex_.count(channel)) withoutData_.push_back(channel);
    }
}

ChannelRows::Item ChannelRows::ItemAt(int item) const {
    const int n = static_cast<int>(ids_.size());
    Item out;
    if (item < 0) return out;
    // Sorted rows come first and the channels without one follow: with 3 rows, item 4 is
    // withoutData_[1].
    if (!rows_.empty() && sortId_ != 0) {
        if (item < RowCount()) {
            out.row = rows_[static_cast<std::size_t>(item)];
            out.channelId = out.row->channelId;
        } else if (item - RowCount() < static_cast<int>(withoutData_.size())) {
            out.channelId = withoutData_[static_cast<std::size_t>(item - RowCount())];
        }
        return out;
    }
    if (item >= n) return out;
    // Column 0 descending mirrors the position: of 5 ids, item 0 reads index 4. Without rows,
    // other columns use plain id order.
    out.channelId = ids_[static_cast<std::size_t>(sortId_ == 0 && !ascending_ ? n - 1 - item : item)];
    const auto it = rowIndex_.find(out.channelId);
    if (it != rowIndex_.end()) out.row = rows_[static_cast<std::size_t>(it->second)];
    return out;
}

int ChannelRows::ItemOf(int channelId) const {
    const int n = static_cast<int>(ids_.size());
    if (!rows_.empty() && sortId_ != 0) {
        const auto it = rowIndex_.find(channelId);
        if (it != rowIndex_.end()) return it->second;
        const auto w = std::find(withoutData_.begin(), withoutData_.end(), channelId);
        return w == withoutData_.end() ? -1 : RowCount() + static_cast<int>(w - withoutData_.begin());
    }
    const auto at = std::find(ids_.begin(), ids_.end(), channelId);
    if (at == ids_.end()) return -1;
    const int index = static_cast<int>(at - ids_.begin());
    return sortId_ == 0 && !ascending_ ? n - 1 - index : index;
}

bool ChannelRows::HasData(int channelId) const {
    const auto it = rowIndex_.find(channelId);
    return it != rowIndex_.end() && ChannelCells::HasData(*rows_[static_cast<std::size_t>(it->second)]);
}

const ChannelSummary* ChannelRows::RowOf(int channelId) const {
    const auto it = rowIndex_.find(channelId);
    return it == rowIndex_.end() ? nullptr : rows_[static_cast<std::size_t>(it->second)];
}
