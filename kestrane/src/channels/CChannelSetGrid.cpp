/*
 * Puts one category per band into a property grid, each with a from-item and a to-item, and keeps
 * them in step with the model. A change made by the user is matched to its band through the item's
 * id, handed to the model, shown again from the model's state, and followed by the restart
 * callback. The grid owns the items; this class keeps plain pointers, so those items must still
 * exist when Show or OnItemChanged runs.
 */
#include "kestrane/src/channels/CChannelSetGrid.h"

#include "kestrane/src/channels/ChannelStrings.h"
#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"
#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"
#include "kestrane/src/core/ResourceText.h"
#include "platform/propgrid/PropertyGrid.h"

#include <memory>

CChannelSetGrid::CChannelSetGrid(ChannelSetTarget& target, std::function<void()> restart)
    : model_(target), restart_(std::move(restart)) {}

void CChannelSetGrid::BuildItems(platform::propgrid::PropertyGrid& grid,
                                 const std::vector<ChannelSetGridModel::Entry>& entries) {
    pairItems_.clear();
    bandItems_.clear();
    model_.Build(entries);
    // The position in this list is the mode number passed to and from the model, so the order must
    // match the model's.
    const std::vector<std::wstring> modes = {LoadResString(channels::ids::kModeAll),
                                             LoadResString(channels::ids::kModeRange),
                                             LoadResString(channels::ids::kModeNone)};
    // Each band takes two ids, so 251 to 281 gives 31 / 2 = 15 bands at most; further bands get no
    // category.
    const int count = std::min(model_.BandCount(), (kLastId - kFirstId + 1) / 2);
    for (int k = 0; k < count; ++k) {
        const ChannelSetGridModel::Band& band = model_.Bands()[static_cast<std::size_t>(k)];
        auto* category = grid.AddCategory(std::make_unique<CPropGridItemCombo>(band.name, band.mode, modes));
        // The category shares its id with its from-item. OnItemChanged tells them apart by pointer
        // and notification code.
        category->SetID(kFirstId + 2 * k);
        auto* from = category->AddChildItem(std::make_unique<CPropGridItem>(channels::ids::kFromChannel));
        auto* to = category->AddChildItem(std::make_unique<CPropGridItem>(channels::ids::kToChannel));
        from->SetID(kFirstId + 2 * k);
        to->SetID(kFirstId + 2 * k + 1);
        from->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
        to->SetFlags(platform::propgrid::PropertyGridItem::kHasComboButton);
        bandItems_.push_back(category);
        pairItems_.push_back(from);
        pairItems_.push_back(to);
        // Needs this band's three pointers to be in the lists already, since Show finds them by
        // index.
        Show(k);
    }
    Saved();
}

void CChannelSetGrid::Show(int k) {
    const ChannelSetGridModel::Band& band = model_.Bands()[static_cast<std::size_t>(k)];
    CPropGridItem* from = pairItems_[static_cast<std::size_t>(2 * k)];
    CPropGridItem* to = pairItems_[static_cast<std::size_t>(2 * k + 1)];
    from->GetConstraints() = band.fromList;
    to->GetConstraints() = band.toList;
    from->SetValue(band.fromValue);
    to->SetValue(band.toValue);
    from->SetReadOnly(band.readOnly);
    to->SetReadOnly(band.readOnly);
    CPropGridItemCombo* category = bandItems_[static_cast<std::size_t>(k)];
    // The mode is set only if it differs, so a choice the user has just made in the combo is not
    // set again.
    if (category->GetCurSel() != band.mode) category->SetCurSel(band.mode);
    if (band.expanded) category->Expand();
    else category->Collapse();
}

void CChannelSetGrid::Saved() {
    // The callback may be empty, in which case nothing is restarted.
    if (restart_) restart_();
}

bool CChannelSetGrid::OnItemChanged(std::uintptr_t code, CPropGridItem* item) {
    if (!item) return false;
    const int id = item->GetID();
    if (id < kFirstId || id > kLastId) return false;
    // Ids 253 and 254 both give band 1. Id 281 gives 15, which the next check refuses, as there
    // are at most 15 bands, numbered from 0.
    const int k = (id - kFirstId) / 2;
    if (k >= static_cast<int>(bandItems_.size())) return false;
    CPropGridItemCombo* category = bandItems_[static_cast<std::size_t>(k)];
    if (code == controls::kPgnStateChanged && item == category) {
        model_.ModeChosen(k, category->GetCurSel());
    } else if (code == controls::kPgnValueChanged && item == pairItems_[static_cast<std::size_t>(2 * k)]) {
        model_.FromChosen(k, item->GetValue());
    } else if (code == controls::kPgnValueChanged && item == pairItems_[static_cast<std::size_t>(2 * k + 1)]) {
        model_.ToChosen(k, item->GetValue());
    } else {
        // An id in range is not enough: an item that is not the stored one, or another code, is
        // left to the caller.
        return false;
    }
    // Refreshes the whole band, so its other items also show what the model now holds.
    Show(k);
    Saved();
    return true;
}
