#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgItem.h"

// An item whose value area is a check box; a click reports 100 (GetCheck has the new state).
class CPropGridItemCheck : public CPropGridDlgItem<CPropGridDlgCheck> {
public:
    CPropGridItemCheck(std::uint32_t captionId, std::uint32_t textId, bool checked);
    CPropGridItemCheck(const std::wstring& caption, const std::wstring& text, bool checked, bool followItem = false);

    bool GetCheck() const { return dialog_->GetCheck(); }
    void SetCheck(bool checked) { dialog_->SetCheck(checked); }

    void OnDlgCheck(bool state) override;
};
