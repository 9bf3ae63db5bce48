#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgCheck.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

// An item whose value area is a check box; a click reports 100 (GetCheck has the new state).
class CPropGridItemCheck : public CPropGridItem, public CPropGridDlgListener {
public:
    CPropGridItemCheck(std::uint32_t captionId, std::uint32_t textId, bool checked);
    CPropGridItemCheck(const std::wstring& caption, const std::wstring& text, bool checked, bool followItem = false);
    ~CPropGridItemCheck() override;

    bool GetCheck() const { return dialog_->GetCheck(); }
    void SetCheck(bool checked) { dialog_->SetCheck(checked); }
    CPropGridDlgCheck* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter& painter, const QRect& valueRect) override;
    void OnPlaceValue(const QRect* valueRect) override;
    QWidget* GetValueWidget() override;
    void SetReadOnly(bool readOnly) override;
    void OnDlgCheck(bool state) override;

private:
    QPointer<CPropGridDlgCheck> dialog_;
};
