#include "kestrane/src/controls/propgrid/CPropGridItemCheck.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

CPropGridItemCheck::CPropGridItemCheck(std::uint32_t captionId, std::uint32_t textId, bool checked)
    : CPropGridItemCheck(LoadResString(captionId), LoadResString(textId), checked, false) {}

CPropGridItemCheck::CPropGridItemCheck(const std::wstring& caption, const std::wstring& text, bool checked,
                                       bool followItem)
    : CPropGridItem(caption), dialog_(new CPropGridDlgCheck(followItem ? this : nullptr)) {
    SetFlags(0);
    dialog_->SetListener(this);
    dialog_->SetText(text);
    dialog_->SetCheck(checked);
}

CPropGridItemCheck::~CPropGridItemCheck() {
    delete dialog_.data();
}

bool CPropGridItemCheck::OnDrawItemValue(QPainter&, const QRect&) {
    return true;
}

void CPropGridItemCheck::OnPlaceValue(const QRect* valueRect) {
    dialog_->PlaceOn(*this, valueRect);
}

QWidget* CPropGridItemCheck::GetValueWidget() {
    return dialog_ && dialog_->IsInitialised() ? dialog_.data() : nullptr;
}

void CPropGridItemCheck::SetReadOnly(bool readOnly) {
    CPropGridItem::SetReadOnly(readOnly);
    dialog_->SetReadOnly(readOnly);
}

void CPropGridItemCheck::OnDlgCheck(bool) {
    Notify(controls::kPgnStateChanged);
}
