#include "kestrane/src/controls/propgrid/CPropGridItemTools.h"

#include "kestrane/src/core/ResourceText.h"

CPropGridItemTools::CPropGridItemTools(std::uint32_t captionId, bool followItem)
    : CPropGridItemTools(LoadResString(captionId), followItem) {}

CPropGridItemTools::CPropGridItemTools(const std::wstring& caption, bool followItem)
    : CPropGridItem(caption), dialog_(new CPropGridDlgTools(followItem ? this : nullptr)) {
    SetFlags(0);
    dialog_->SetListener(this);
}

CPropGridItemTools::~CPropGridItemTools() {
    delete dialog_.data();
}

bool CPropGridItemTools::OnDrawItemValue(QPainter&, const QRect&) {
    return true;
}

void CPropGridItemTools::OnPlaceValue(const QRect* valueRect) {
    dialog_->PlaceOn(*this, valueRect);
}

QWidget* CPropGridItemTools::GetValueWidget() {
    return dialog_ && dialog_->IsInitialised() ? dialog_.data() : nullptr;
}

void CPropGridItemTools::SetReadOnly(bool readOnly) {
    CPropGridItem::SetReadOnly(readOnly);
    dialog_->SetReadOnly(readOnly);
}

void CPropGridItemTools::OnDlgButton(std::uint32_t code) {
    Notify(code);
}
