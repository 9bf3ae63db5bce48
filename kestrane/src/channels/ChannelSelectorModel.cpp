/*
 * Keeps the check marks of a channel grid and computes where each cell is drawn and clicked. The
 * cells come from a plan through SetChannelPlan or LoadChannels, or grow on demand through
 * SetCheck and SetName; SelectPlanChannels then sets the marks and GetSelectedChannels reads them
 * out. Geometry is computed on each call from the scale factors, label width and cell position or
 * count, so nothing is cached that could go stale when they change.
 */
#include "kestrane/src/channels/ChannelSelectorModel.h"

#include "kestrane/src/bbc/BBCChannelPlan.h"
#include "kestrane/src/bbc/BBCManager.h"

#include <algorithm>

namespace {
// Design units at 96 dots per inch.
constexpr int kCellWidth = 18, kCellHeight = 28, kRowGap = 3, kColumnGap = 3;
constexpr int kBoxWidth = 13, kBoxHeight = 13, kBoxTop = 2, kTopMargin = 3, kLeftMargin = 3;
} // namespace

ChannelSelectorModel::ChannelSelectorModel() : cells_(kInitialCells) {}

// A factor of zero or less falls back to 1, the unscaled size. At 1.25 a cell width of 18 becomes
// 22, since 22.5 is truncated.
void ChannelSelectorModel::SetScale(float horizontal, float vertical) {
    hFactor_ = horizontal > 0 ? horizontal : 1.0f;
    vFactor_ = vertical > 0 ? vertical : 1.0f;
}

void ChannelSelectorModel::SetChannelPlan(const BBCManager& catalogue, const BBCChannelPlan& plan) {
    const BBCChannelIDList& ids = plan.GetChannelIds();
    cells_.resize(ids.size());
    int index = 0;
    for (const BBCChannelizationID& id : ids) {
        if (const BBCChannel* channel = catalogue.FindChannel(id)) {
            Cell& cell = cells_[static_cast<std::size_t>(index)];
            cell.name = channel->GetLeastName();
            cell.idText = id.Text();
        }
        // Advances for unknown ids too, so that cell i stays paired with the plan's i-th id.
        ++index;
    }
}

bool ChannelSelectorModel::LoadChannels(const BBCManager& catalogue, const std::wstring& planId,
                                        const std::wstring& bandId, const std::wstring* selectionPlanId) {
    const BBCChannelPlan* plan = catalogue.FindChannelPlanByIdText(planId);
    const BBCBand* band = catalogue.FindBandByIdText(bandId);
    const BBCChannelPlan* selection = selectionPlanId ? catalogue.FindChannelPlanByIdText(*selectionPlanId) : nullptr;
    cells_.clear();
    if (!plan || !band) return false;
    for (const BBCChannelizationID& id : plan->GetChannelIds()) {
        const BBCChannel* channel = catalogue.FindChannel(id);
        // Skipped channels leave no gap, so unlike in SetChannelPlan a cell's index need not match
        // the channel's position in the plan.
        if (!channel || !channel->GetRFRange().IsWithin(band->GetRFRange())) continue;
        cells_.push_back({channel->GetLeastName(), id.Text(), selection && selection->GetChannelIds().Contains(id)});
    }
    return true;
}

void ChannelSelectorModel::SelectPlanChannels(const BBCManager& catalogue, bool slave, const std::wstring* planId) {
    const BBCChannelPlan* plan = planId ? catalogue.FindChannelPlanByIdText(*planId) : nullptr;
    for (Cell& cell : cells_) {
        if (slave) {
            if (!cell.idText.empty() && catalogue.IsMonitored(BBCChannelizationID(cell.idText))) cell.checked = true;
        } else {
            cell.checked = plan && !cell.idText.empty() && plan->GetChannelIds().ContainsText(cell.idText);
        }
    }
}

void ChannelSelectorModel::GetSelectedChannels(BBCChannelIDList& out) const {
    if (locked_) return;
    for (const Cell& cell : cells_) {
        if (cell.checked && !cell.idText.empty()) out.AddUnique(cell.idText);
    }
}

bool ChannelSelectorModel::GetCheck(int index) const {
    return index >= 0 && index < GetCellCount() && cells_[static_cast<std::size_t>(index)].checked;
}

void ChannelSelectorModel::Grow(int index) {
    // With 50 cells, index 60 grows them to 61. The new cells have no id text, so
    // GetSelectedChannels skips them even when ticked.
    if (index >= GetCellCount()) cells_.resize(static_cast<std::size_t>(index) + 1);
}

void ChannelSelectorModel::SetCheck(int index, bool checked) {
    if (index < 0) return;
    Grow(index);
    cells_[static_cast<std::size_t>(index)].checked = checked;
}

void ChannelSelectorModel::SetName(int index, const std::wstring& name) {
    if (index < 0) return;
    Grow(index);
    cells_[static_cast<std::size_t>(index)].name = name;
}

bool ChannelSelectorModel::Toggle(int index) {
    if (!CanToggle() || index < 0 || index >= GetCellCount()) return false;
    cells_[static_cast<std::size_t>(index)].checked = !cells_[static_cast<std::size_t>(index)].checked;
    return true;
}

bool ChannelSelectorModel::MoveFocus(int step) {
    const int count = GetCellCount();
    if (count == 0) return false;
    // A focus left beyond the cells by a reload with fewer cells comes back into range.
    const int from = std::clamp(focus_, 0, count - 1);
    // Adding count brings a negative remainder back into range: with 50 cells, focus 0 and step
    // -1, -1 % 50 is -1, and 49 results.
    focus_ = ((from + step) % count + count) % count;
    return true;
}

int ChannelSelectorModel::CellWidth() const {
    // The label width is already in pixels and is not scaled: a 30 pixel label at scale 1 gives
    // max(18, 32) = 32.
    return std::max(Scaled(kCellWidth, hFactor_), labelWidth_ + 2);
}

ChannelSelectorModel::Rect ChannelSelectorModel::CellRect(int index) const {
    // Cells fill left to right, then down. At scale 1 with no label width, index 21 is column 1,
    // row 1: left 3 + 21 = 24, top 3 + 31 = 34, right 42, bottom 62.
    const int column = index % kCellsPerRow, row = index / kCellsPerRow;
    const int width = CellWidth(), height = Scaled(kCellHeight, vFactor_);
    Rect r;
    r.left = Scaled(kLeftMargin, hFactor_) + column * (width + Scaled(kColumnGap, hFactor_));
    r.top = Scaled(kTopMargin, vFactor_) + row * (height + Scaled(kRowGap, vFactor_));
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}

ChannelSelectorModel::Rect ChannelSelectorModel::CheckBoxRect(int index) const {
    const Rect cell = CellRect(index);
    const int boxWidth = Scaled(kBoxWidth, hFactor_);
    Rect r;
    // Centres the box across the cell: 18 - 13 leaves 5, which integer division halves to a left
    // offset of 2.
    r.left = cell.left + (cell.right - cell.left - boxWidth) / 2;
    r.top = cell.top + Scaled(kBoxTop, vFactor_);
    r.right = r.left + boxWidth;
    r.bottom = r.top + Scaled(kBoxHeight, vFactor_);
    return r;
}

int ChannelSelectorModel::HitTest(int x, int y) const {
    for (int i = 0; i < GetCellCount(); ++i) {
        // Right and bottom edges are exclusive, so a point on them belongs to the gap and not to
        // the cell.
        if (CellRect(i).Contains(x, y)) return i;
    }
    return -1;
}

void ChannelSelectorModel::FitSize(int& width, int& height) const {
    const int count = GetCellCount();
    if (count == 0) {
        width = height = 0;
        return;
    }
    const int columns = std::min(count, kCellsPerRow);
    // Rounds up so that a part-filled row counts: 50 cells give 69 / 20 = 3 rows, and at scale 1 a
    // height of 6 + 84 + 6 = 96.
    const int rows = (count + kCellsPerRow - 1) / kCellsPerRow;
    width = 2 * Scaled(kLeftMargin, hFactor_) + columns * CellWidth() +
            (columns - 1) * Scaled(kColumnGap, hFactor_);
    height = 2 * Scaled(kTopMargin, vFactor_) + rows * Scaled(kCellHeight, vFactor_) +
             (rows - 1) * Scaled(kRowGap, vFactor_);
}
