/*
 * Joins an on/off editor, with or without a colour button, to the item's reports. The editor has
 * two callbacks, and each leads to a report code of its own.
 */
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

// The colour text alone decides, at construction, whether the editor gets the button. A
// constructor without that text leaves it empty and so makes a plain on/off item.
CPropGridItemOnOffClr::CPropGridItemOnOffClr(const std::wstring& caption, const std::wstring& onText,
                                             const std::wstring& offText, const std::wstring& colourText)
    : CPropGridDlgItem(caption, new CPropGridDlgOnOffClr(!colourText.empty())) {
    dialog_->SetTexts(onText, offText, colourText);
}

void CPropGridItemOnOffClr::OnDlgCheck(bool) {
    Notify(controls::kPgnStateChanged);
}

void CPropGridItemOnOffClr::OnDlgButton(std::uint32_t code) {
    // The button's id is translated into the item's report code; other codes are dropped.
    if (code == static_cast<std::uint32_t>(controls::kIdColourButton)) Notify(controls::kPgnButton1);
}
