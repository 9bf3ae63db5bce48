#pragma once

#include "kestrane/src/controls/propgrid/CPropGridDlgListener.h"
#include "kestrane/src/controls/propgrid/CPropGridDlgOnOffClr.h"
#include "kestrane/src/controls/propgrid/CPropGridItem.h"

// An item whose value area is an on/off choice, optionally with a colour button: a change of state
// reports 100 (IsOn has it), the colour button 101.
class CPropGridItemOnOffClr : public CPropGridItem, public CPropGridDlgListener {
public:
    CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId, std::uint32_t offTextId);
    CPropGridItemOnOffClr(std::uint32_t captionId, std::uint32_t onTextId, std::uint32_t offTextId,
                          std::uint32_t colourTextId);
    // An empty colour text: no colour button.
    CPropGridItemOnOffClr(const std::wstring& caption, const std::wstring& onText, const std::wstring& offText,
                          const std::wstring& colourText = {});
    ~CPropGridItemOnOffClr() override;

    bool IsOn() const { return dialog_->IsOn(); }
    void SetOn(bool on) { dialog_->SetOn(on); }
    void LockOnOff(bool locked) { dialog_->LockOnOff(locked); }
    void EnableColorButton(bool enabled) { dialog_->EnableColorButton(enabled); }
    CPropGridDlgOnOffClr* GetDialog() const { return dialog_; }

    bool OnDrawItemValue(QPainter& painter, const QRect& valueRect) override;
    void OnPlaceValue(const QRect* valueRect) override;
    QWidget* GetValueWidget() override;
    void SetReadOnly(bool readOnly) override;
    void OnDlgCheck(bool state) override;
    void OnDlgButton(std::uint32_t code) override;

private:
    QPointer<CPropGridDlgOnOffClr> dialog_;
};
