#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgItem.h"

#include <vector>

// An item whose value area is a drop-down list of the given entries (copied); a change of selection
// reports 100 (GetCurSel has the new one).
class CPropGridItemCombo : public CPropGridDlgItem<CPropGridDlgCombo> {
public:
    CPropGridItemCombo(std::uint32_t captionId, int selection, const std::vector<std::wstring>& entries);
    CPropGridItemCombo(const std::wstring& caption, int selection, const std::vector<std::wstring>& entries);

    int GetCurSel() const { return dialog_->GetSelection(); }
    // Stores the selection and shows it in the list; reports nothing. Once the list shows, one beyond
    // the entries becomes 0.
    void SetCurSel(int selection) { dialog_->SetSelection(selection); }

    void OnDlgSelChange(int index) override;
};
