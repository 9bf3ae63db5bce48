#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgCombo.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

#include <vector>

// An item whose value area is a drop-down list of the given entries (copied); a change of selection
// reports 100 (GetCurSel has the new one).
class CPropGridItemCombo : public CPropGridItem, public CPropGridDlgListener {
public:
    CPropGridItemCombo(std::uint32_t captionId, int selection, const std::vector<std::wstring>& entries);
    CPropGridItemCombo(const std::wstring& caption, int selection, const std::vector<std::wstring>& entries);
    ~CPropGridItemCombo() override;

    int GetCurSel() const { return dialog_->GetSelection(); }
    // Stores the selection and shows it in the list; reports nothing.
    void SetCurSel(int selection) { dialog_->SetSelection(selection); }
    CPropGridDlgCombo* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter& painter, const QRect& valueRect) override;
    void OnPlaceValue(const QRect* valueRect) override;
    QWidget* GetValueWidget() override;
    void SetReadOnly(bool readOnly) override;
    void OnDlgSelChange(int index) override;

private:
    QPointer<CPropGridDlgCombo> dialog_;
};
