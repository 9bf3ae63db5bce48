#include "kestrane/src/controls/propgrid/CPropGridItemOnOffClr.h"

#include "kestrane/src/controls/ControlIds.h"
#include "kestrane/src/core/ResourceText.h"

CPropGridItemOnOffClr::CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId,
                                             std::uint32_t offTextId)
    : CPropGridItemOnOffClr(LoadResString(captionId), LoadResString(onTextId), LoadResString(offTextId)) {}

CPropGridItemOnOffClr::CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId,
                                             std::uint32_t offTextId, std::uint32_t colourTextId)
    : CPropGridItemOnOffClr(LoadResString(captionId), LoadResString(onTextId), LoadResString(offTextId),
                            LoadResString(colourTextId)) {}

CPropGridItemOnOffClr::CPropGridItemOnOffClr(const std::wstring& caption, const std::wstring& onText,
                                             const std::wstring& offText, const std::wstring& colourText)
    : CPropGridItem(caption), dialog_(new CPropGridDlgOnOffClr(!colourText.empty())) {
    SetFlags(0);
    dialog_->SetListener(this);
    dialog_->SetTexts(onText, offText, colourText);
}

CPropGridItemOnOffClr::~CPropGridItemOnOffClr() {
    delete dialog_.data();
}

bool CPropGridItemOnOffClr::OnDrawItemValue(QPainter&, const QRect&) {
    return true;
}

void CPropGridItemOnOffClr::OnPlaceValue(const QRect* valueRect) {
    dialog_->PlaceOn(*this, valueRect);
}

QWidget* CPropGridItemOnOffClr::GetValueWidget() {
    return dialog_ && dialog_->IsInitialised() ? dialog_.data() : nullptr;
}

void CPropGridItemOnOffClr::SetReadOnly(bool readOnly) {
    CPropGridItem::SetReadOnly(readOnly);
    dialog_->SetReadOnly(readOnly);
}

void CPropGridItemOnOffClr::OnDlgCheck(bool) {
    Notify(controls::kPgnStateChanged);
}

void CPropGridItemOnOffClr::OnDlgButton(std::uint32_t code) {
    if (code == static_cast<std::uint32_t>(controls::kIdColourButton)) Notify(controls::kPgnButton1);
}
