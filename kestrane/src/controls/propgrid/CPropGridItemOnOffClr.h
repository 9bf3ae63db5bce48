#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgItem.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgOnOffClr.h"

// An item whose value area is an on/off choice, optionally with a colour button: a change of state
// reports 100 (IsOn has it), the colour button 101.
class CPropGridItemOnOffClr : public CPropGridDlgItem<CPropGridDlgOnOffClr> {
public:
    CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId, std::uint32_t offTextId);
    CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId, std::uint32_t offTextId,
                          std::uint32_t colourTextId);
    // An empty colour text: no colour button.
    CPropGridItemOnOffClr(const std::wstring& caption, const std::wstring& onText, const std::wstring& offText,
                          const std::wstring& colourText = {});

    bool IsOn() const { return dialog_->IsOn(); }
    void SetOn(bool on) { dialog_->SetOn(on); }
    void LockOnOff(bool locked) { dialog_->LockOnOff(locked); }
    void EnableColorButton(bool enabled) { dialog_->EnableColorButton(enabled); }

    void OnDlgCheck(bool state) override;
    void OnDlgButton(std::uint32_t code) override;
};
