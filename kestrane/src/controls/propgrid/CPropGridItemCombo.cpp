#include "kestrane/src/controls/propgrid/CPropGridItemCombo.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

CPropGridItemCombo::CPropGridItemCombo(std::uint32_t captionId, int selection, const std::vector<std::wstring>& entries)
    : CPropGridItemCombo(LoadResString(captionId), selection, entries) {}

CPropGridItemCombo::CPropGridItemCombo(const std::wstring& caption, int selection,
                                       const std::vector<std::wstring>& entries)
    : CPropGridItem(caption), dialog_(new CPropGridDlgCombo(entries, selection)) {
    SetFlags(0);
    dialog_->SetListener(this);
}

CPropGridItemCombo::~CPropGridItemCombo() {
    delete dialog_.data();
}

bool CPropGridItemCombo::OnDrawItemValue(QPainter&, const QRect&) {
    return true;
}

void CPropGridItemCombo::OnPlaceValue(const QRect* valueRect) {
    dialog_->PlaceOn(*this, valueRect);
}

QWidget* CPropGridItemCombo::GetValueWidget() {
    return dialog_ && dialog_->IsInitialised() ? dialog_.data() : nullptr;
}

void CPropGridItemCombo::SetReadOnly(bool readOnly) {
    CPropGridItem::SetReadOnly(readOnly);
    dialog_->SetReadOnly(readOnly);
}

void CPropGridItemCombo::OnDlgSelChange(int) {
    Notify(controls::kPgnStateChanged);
}
